// Blinking channels 11 (Timer1) and 10 (Timer2): each tick switches the
// channel, so it stays on for one interval and off for the next.
#include "main_window/tform1.h"

#include "device_link/device_messages.h"
#include "toolkit/application.h"
#include "toolkit/exception.h"
#include "toolkit/str_to_int.h"

void TForm1::blink(int32_t &phase, const char *onMessage, const char *offMessage, int channel)
{
    const char *message = nullptr;
    if (phase == 0) {
        message = onMessage;
        phase = 1;
    } else if (phase == 1) {
        message = offMessage;
        phase = 0;
    }
    if (!message)
        return;
    Q_UNUSED(channel)
    m_switchboard->submit({QByteArray(message), CommandSource::Blink, QStringLiteral("blink")});
}

void TForm1::Timer1Timer(TObject *)
{
    blink(Timer1Phase, DeviceMessages::Channel11On, DeviceMessages::Channel11Off, 11);
}

void TForm1::Timer2Timer(TObject *)
{
    blink(Timer2Phase, DeviceMessages::Channel10On, DeviceMessages::Channel10Off, 10);
}

void TForm1::setIntervalFrom(TTimer *timer, const TEdit *field, int channel)
{
    // The field holds hundredths of a second; the product wraps as the
    // unsigned 32-bit interval does, so -1 is a timer that never comes due.
    try {
        const auto hundredths = static_cast<uint32_t>(StrToInt(field->Text()));
        timer->SetInterval(hundredths * 10u);
    } catch (const Exception &e) {
        // What the error box is about to say.
        m_record->intervalRejected(channel, field->Text(), TApplication::ErrorBoxText(e.Message()));
        throw;
    }
    m_record->intervalSet(channel, timer->Interval());
    notify(&PanelObserver::intervalChanged, unsigned(channel));
}

void TForm1::Edit2Change(TObject *)
{
    setIntervalFrom(Timer1, Edit2, 11);
}

void TForm1::Edit3Change(TObject *)
{
    setIntervalFrom(Timer2, Edit3, 10);
}

void TForm1::Button6Click(TObject *)
{
    const bool was = blinking();
    Timer1->SetEnabled(true);
    Timer2->SetEnabled(true);
    if (!was) {
        m_record->blinkStarted(Timer1->Interval(), Timer2->Interval());
        notify(&PanelObserver::blinkingChanged);
    }
}

void TForm1::Button7Click(TObject *)
{
    setBlinking(false);
}

void TForm1::setBlinking(bool on)
{
    if (on)
        return Button6Click(Button6);
    const bool was = blinking();
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    if (was) {
        m_record->blinkStopped();
        notify(&PanelObserver::blinkingChanged);
    }
}

bool TForm1::blinking() const
{
    return Timer1->Enabled() || Timer2->Enabled();
}
