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

void TForm1::noteSent(const QByteArray &m, bool delivered, bool byBlink)
{
    if (!delivered)
        return;
    const auto is = [&m](const char *command) { return m == command; };
    unsigned channel = 0;
    bool on = false;
    if (is(DeviceMessages::Channel11On) || is(DeviceMessages::Channel11Off)) {
        channel = 11;
        on = is(DeviceMessages::Channel11On);
        m_channel11 = on ? 1 : 0;
    } else if (is(DeviceMessages::Channel10On) || is(DeviceMessages::Channel10Off)) {
        channel = 10;
        on = is(DeviceMessages::Channel10On);
        m_channel10 = on ? 1 : 0;
    }
    // Blink ticks are summed up when the blinking stops.
    if (channel && !byBlink)
        notify(&PanelObserver::channelSwitched, channel, on);
}
