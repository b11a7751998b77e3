// Blinking channels 11 (Timer1) and 10 (Timer2): each tick switches the
// channel, so it stays on for one interval and off for the next.
#include "main_window/tform1.h"

#include "device_link/device_messages.h"
#include "toolkit/str_to_int.h"

void TForm1::blink(int32_t &phase, const char *onMessage, const char *offMessage)
{
    if (phase == 0) {
        send(onMessage);
        phase = 1;
    } else if (phase == 1) {
        send(offMessage);
        phase = 0;
    }
}

void TForm1::Timer1Timer(TObject *)
{
    blink(Timer1Phase, DeviceMessages::Channel11On, DeviceMessages::Channel11Off);
}

void TForm1::Timer2Timer(TObject *)
{
    blink(Timer2Phase, DeviceMessages::Channel10On, DeviceMessages::Channel10Off);
}

void TForm1::setIntervalFrom(TTimer *timer, const TEdit *field)
{
    // The field holds hundredths of a second; the product wraps as the
    // unsigned 32-bit interval does, so -1 is a timer that never comes due.
    const auto hundredths = static_cast<uint32_t>(StrToInt(field->Text()));
    timer->SetInterval(hundredths * 10u);
}

void TForm1::Edit2Change(TObject *)
{
    setIntervalFrom(Timer1, Edit2);
}

void TForm1::Edit3Change(TObject *)
{
    setIntervalFrom(Timer2, Edit3);
}

void TForm1::Button6Click(TObject *)
{
    Timer1->SetEnabled(true);
    Timer2->SetEnabled(true);
}

void TForm1::Button7Click(TObject *)
{
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
}
