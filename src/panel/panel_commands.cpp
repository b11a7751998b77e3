// The commands: every one through the switchboard, which sends it or lets it
// wait; the panel tells its record and its observers what became of it.
#include "panel/panel.h"

void Panel::sendFromWindow(unsigned channel, bool on, const QString &cause)
{
    // Results are not looked at: on a line with no acknowledgements there is
    // nothing to do about a lost command; the record says whether it went
    // out.
    m_switchboard->submit({channel, on, CommandSource::Click, cause});
}

SwitchingEnds::Handover Panel::write(const SwitchCommand &command)
{
    if (!CommPortDriver1->Connected())
        return Handover::PortClosed;
    return CommPortDriver1->SendString(command.message()) ? Handover::Queued : Handover::NoRoom;
}

quint64 Panel::bytesHandedOver() const
{
    return CommPortDriver1->BytesAccepted();
}

quint64 Panel::bytesTransmitted() const
{
    return CommPortDriver1->BytesTransmitted();
}

void Panel::sent(const SwitchCommand &command, bool delivered)
{
    const bool byBlink = command.source == CommandSource::Blink;
    // Not a line a tick: the record sums the ticks up at the stop.
    if (command.source == CommandSource::Remote)
        m_record.remoteSent(command.message(), command.cause, delivered);
    else if (!byBlink)
        m_record.sent(command.message(), command.cause, delivered);
    else if (delivered)
        m_record.blinkSent(int(command.channel), command.message());
    if (!delivered)
        return;
    (command.channel == 11 ? m_channel11 : m_channel10) = command.on ? 1 : 0;
    // Blink ticks are summed up when the blinking stops.
    if (!byBlink)
        notify(&PanelObserver::channelSwitched, command.channel, command.on);
}

void Panel::withheld(const SwitchCommand &command, const QString &why)
{
    if (command.source != CommandSource::Blink)
        m_record.withheld(command.message(), command.cause, why);
}

void Panel::refused(const QString &asked, const QString &cause, const QString &rule)
{
    m_record.ruleRefused(asked, cause, rule);
}

void Panel::lineStuck(int ms)
{
    m_record.lineStuck(CommPortDriver1->HostDevice(), ms);
    explainLine(QStringLiteral("the line is stuck: nothing went out for %1 ms; the latest command "
                               "for each channel waits until it moves")
                    .arg(ms));
}

void Panel::explainLine(const QString &what)
{
    explain(QStringLiteral("%1 (%2): %3")
                .arg(CommPortDriver1->HostDevice(), CommPortDriver1->PortName(), what));
}
