// The four command buttons: one command each.
#include "main_window/tform1.h"

#include "device_link/device_messages.h"

void TForm1::Button2Click(TObject *)
{
    send(DeviceMessages::Channel11On, buttonCause(Button2));
}

void TForm1::Button3Click(TObject *)
{
    send(DeviceMessages::Channel10On, buttonCause(Button3));
}

void TForm1::Button4Click(TObject *)
{
    send(DeviceMessages::Channel11Off, buttonCause(Button4));
}

void TForm1::Button5Click(TObject *)
{
    send(DeviceMessages::Channel10Off, buttonCause(Button5));
}

void TForm1::noteSent(const SwitchCommand &command, bool delivered)
{
    const unsigned channel = command.channel();
    if (!delivered || !channel)
        return;
    const bool on = command.on();
    (channel == 11 ? m_channel11 : m_channel10) = on ? 1 : 0;
    // Blink ticks are summed up when the blinking stops.
    if (command.source != CommandSource::Blink)
        notify(&PanelObserver::channelSwitched, channel, on);
}
