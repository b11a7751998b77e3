// Blinking channels 11 (Timer1) and 10 (Timer2): each tick switches the
// channel, so it stays on for one interval and off for the next.
#include "panel/panel.h"

#include "common/application.h"
#include "common/exception.h"
#include "common/str_to_int.h"

void Panel::blinkTick(unsigned channel)
{
    int32_t &phase = channel == 11 ? Timer1Phase : Timer2Phase;
    bool on = false;
    if (phase == 0) {
        on = true;
        phase = 1;
    } else if (phase == 1) {
        phase = 0;
    } else {
        return;
    }
    m_switchboard->submit({channel, on, CommandSource::Blink, QStringLiteral("blink")});
}

void Panel::setIntervalText(unsigned channel, const QString &text)
{
    m_intervalText[channel == 11 ? 0 : 1] = text;
    TTimer *timer = timerOf(channel);
    // The text holds hundredths of a second; the product wraps as the
    // unsigned 32-bit interval does, so -1 is a timer that never comes due.
    try {
        const auto hundredths = static_cast<uint32_t>(StrToInt(text));
        timer->SetInterval(hundredths * 10u);
    } catch (const Exception &e) {
        // What the error box is about to say.
        m_record.intervalRejected(int(channel), text, TApplication::ErrorBoxText(e.Message()));
        throw;
    }
    m_record.intervalSet(int(channel), timer->Interval());
    notify(&PanelObserver::intervalChanged, channel);
}

QString Panel::intervalText(unsigned channel) const
{
    return m_intervalText[channel == 11 ? 0 : 1];
}

uint32_t Panel::interval(unsigned channel) const
{
    return timerOf(channel)->Interval();
}

void Panel::setBlinking(bool on)
{
    const bool was = blinking();
    Timer1->SetEnabled(on);
    Timer2->SetEnabled(on);
    if (was == on)
        return;
    if (on)
        m_record.blinkStarted(Timer1->Interval(), Timer2->Interval());
    else
        m_record.blinkStopped();
    notify(&PanelObserver::blinkingChanged);
}

bool Panel::blinking() const
{
    return Timer1->Enabled() || Timer2->Enabled();
}
