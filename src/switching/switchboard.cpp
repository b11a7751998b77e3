#include "switching/switchboard.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace {

unsigned otherChannel(unsigned channel)
{
    return channel == 11 ? 10 : 11;
}

const QString portCounter = QStringLiteral("port");

} // namespace

Switchboard::Switchboard(SwitchingEnds &ends, QObject *parent)
    : QObject(parent), m_ends(ends), m_replacements([this](const QString &channel, qint64 count) {
          summarizeReplaced(channel, count);
      })
{
    m_wait.setSingleShot(true);
    m_wait.setTimerType(Qt::PreciseTimer);
    connect(&m_wait, &QTimer::timeout, this, &Switchboard::pump);
    m_stuck.setSingleShot(true);
    m_stuck.setTimerType(Qt::PreciseTimer);
    m_stuck.setInterval(500);
    connect(&m_stuck, &QTimer::timeout, this, &Switchboard::onStuck);
    m_clock.start();
}

QString Switchboard::refusalRule(Verdict verdict) const
{
    if (verdict == Verdict::RemoteOff)
        return QStringLiteral("remote=off: only the window switches");
    return QStringLiteral("remote_per_second=%1: too many commands from afar")
        .arg(m_rules.remotePerSecond.value_or(0));
}

Switchboard::Verdict Switchboard::judgeRemote(const QString &asked, const QString &cause,
                                              const QString &counter)
{
    Verdict verdict = Verdict::Accepted;
    if (!m_rules.remote)
        verdict = Verdict::RemoteOff;
    else if (!counter.isEmpty() && m_rules.remotePerSecond
             && !m_remoteRate[counter].allows(*m_rules.remotePerSecond))
        verdict = Verdict::TooFast;
    if (verdict != Verdict::Accepted)
        m_ends.refused(asked, cause, refusalRule(verdict));
    return verdict;
}

Switchboard::Verdict Switchboard::admit(const QString &asked, const QString &cause,
                                        unsigned channel)
{
    return judgeRemote(asked, cause, channel ? QString::number(channel) : QString());
}

Switchboard::Verdict Switchboard::admitPortRequest(const QString &asked, const QString &cause)
{
    const Verdict verdict = judgeRemote(asked, cause, portCounter);
    if (verdict == Verdict::Accepted && m_rules.remotePerSecond)
        m_remoteRate[portCounter].count();
    return verdict;
}

Switchboard::Verdict Switchboard::submit(const SwitchCommand &command)
{
    const unsigned channel = command.channel;
    // A remote caller's command is judged here, once, and counted.
    if (command.source == CommandSource::Remote) {
        const Verdict verdict = admit(command.asked(), command.cause, channel);
        if (verdict != Verdict::Accepted)
            return verdict;
        if (m_rules.remotePerSecond)
            m_remoteRate[QString::number(channel)].count();
    }
    // Behind what waits, in order; one waiting command a channel.
    const auto sameChannel = std::find_if(m_queue.begin(), m_queue.end(),
                                          [channel](const SwitchCommand &waiting) {
                                              return waiting.channel == channel;
                                          });
    if (sameChannel != m_queue.end())
        replace(*sameChannel, command);
    else
        m_queue.append(command);
    if (!m_wait.isActive())
        pump();
    return Verdict::Accepted;
}

void Switchboard::replace(SwitchCommand &waiting, const SwitchCommand &command)
{
    const QString why = QStringLiteral("replaced by %1 while %2")
                            .arg(QString::fromLatin1(command.message()),
                                 m_hold == Hold::Line ? QStringLiteral("it waited for the line")
                                                      : QStringLiteral("the interlock waited"));
    const QString channel = QString::number(waiting.channel);
    const SwitchCommand replaced = std::exchange(waiting, command);
    if (m_replacements.note(channel))
        m_ends.withheld(replaced, why);
    else
        m_lastReplaced[channel] = {replaced, why};
}

void Switchboard::summarizeReplaced(const QString &channel, qint64 count)
{
    const auto last = m_lastReplaced.find(channel);
    if (last == m_lastReplaced.end())
        return;
    const Replaced replaced = last->second;
    m_lastReplaced.erase(last);
    m_ends.withheld(
        replaced.command,
        replaced.why
            + QStringLiteral(" (the last of %1 replaced on channel %2 in the last second)")
                  .arg(count)
                  .arg(channel));
}

void Switchboard::pump()
{
    // A command told to the ends may bring another (an observer's): it
    // queues, and this loop sends it.
    if (m_pumping)
        return;
    m_pumping = true;
    const auto done = qScopeGuard([this] { m_pumping = false; });
    m_hold = Hold::Nothing;
    bool lineOwes = false;
    while (!m_queue.isEmpty()) {
        const SwitchCommand head = m_queue.constFirst();
        if (m_rules.interlockMs && head.on) {
            qint64 waitMs = 0;
            bool impossible = false;
            m_hold = interlockHold(head, &waitMs, &impossible);
            if (impossible) {
                m_queue.removeFirst();
                m_hold = Hold::Nothing;
                m_ends.withheld(head, QStringLiteral("the interlock's OFF for channel %1 did "
                                                     "not go out")
                                          .arg(otherChannel(head.channel)));
                continue;
            }
            if (m_hold != Hold::Nothing) {
                // A wait of the interlock's own is a timer; the rest waits
                // for the line to carry the OFF away, or to take it at all.
                if (waitMs > 0)
                    m_wait.start(int(waitMs));
                else
                    lineOwes = true;
                break;
            }
        }
        m_queue.removeFirst();
        if (transmit(head) == SwitchingEnds::Handover::NoRoom) {
            m_queue.prepend(head);
            m_hold = Hold::Line;
            lineOwes = true;
            break;
        }
    }
    if (lineOwes) {
        if (!m_stuck.isActive())
            m_stuck.start();
    } else {
        m_stuck.stop();
    }
}

Switchboard::Hold Switchboard::interlockHold(const SwitchCommand &on, qint64 *waitMs,
                                             bool *impossible)
{
    const unsigned other = otherChannel(on.channel);
    if (m_known[other] != Known::Off) {
        const SwitchCommand off{other, false, CommandSource::Panel,
                                QStringLiteral("interlock for ")
                                    + QString::fromLatin1(on.message())};
        switch (transmit(off)) {
        case SwitchingEnds::Handover::PortClosed:
            *impossible = true;
            return Hold::Nothing;
        case SwitchingEnds::Handover::NoRoom:
            return Hold::Line;
        case SwitchingEnds::Handover::Queued:
            break;
        }
    }
    // The wait counts from the moment the OFF has left the line, not from
    // when it was queued: a busy or slow line holds it back.
    noteOffsLeft();
    const LastOff &off = m_lastOff[other];
    if (!off.left)
        return Hold::Interlock;
    // In ns, and rounded up to the timer's whole ms: a wait never ends early,
    // and a timer that fired in the last fraction of its ms is started again.
    const qint64 leftNs = off.leftAtNs + qint64(*m_rules.interlockMs) * 1000000
                          - m_clock.nsecsElapsed();
    *waitMs = leftNs > 0 ? (leftNs + 999999) / 1000000 : 0;
    return *waitMs > 0 ? Hold::Interlock : Hold::Nothing;
}

SwitchingEnds::Handover Switchboard::transmit(const SwitchCommand &command)
{
    const SwitchingEnds::Handover handover = m_ends.write(command);
    if (handover == SwitchingEnds::Handover::NoRoom)
        return handover;
    const bool delivered = handover == SwitchingEnds::Handover::Queued;
    if (delivered) {
        m_known[command.channel] = command.on ? Known::On : Known::Off;
        if (!command.on)
            m_lastOff[command.channel] = {m_ends.bytesHandedOver(), false, 0};
    }
    m_ends.sent(command, delivered);
    return handover;
}

void Switchboard::noteOffsLeft()
{
    const quint64 transmitted = m_ends.bytesTransmitted();
    for (auto &[channel, off] : m_lastOff) {
        if (!off.left && transmitted >= off.end) {
            off.left = true;
            off.leftAtNs = m_clock.nsecsElapsed();
        }
    }
}

void Switchboard::lineMoved()
{
    noteOffsLeft();
    // A new episode of a stuck line will be said again.
    m_stuckSaid = false;
    m_stuck.stop();
    if (!m_wait.isActive())
        pump();
}

void Switchboard::onStuck()
{
    if (m_stuckSaid || m_queue.isEmpty())
        return;
    m_stuckSaid = true;
    m_ends.lineStuck(m_stuck.interval());
}

void Switchboard::dropQueue(const QString &why)
{
    // What was summed up so far comes before what is dropped now.
    m_replacements.flush();
    m_wait.stop();
    m_stuck.stop();
    m_hold = Hold::Nothing;
    const QList<SwitchCommand> dropped = std::exchange(m_queue, {});
    for (const SwitchCommand &command : dropped)
        m_ends.withheld(command, why);
}

void Switchboard::portGrabbed()
{
    // The panel cannot know where the relays are: either may be on. What
    // waits is judged again from here, so an ON gets the other channel's OFF
    // first and its wait anew, and the grab state goes out at once.
    for (auto &[channel, known] : m_known)
        known = Known::Unknown;
    m_wait.stop();
    if (m_rules.offAtGrab) {
        for (unsigned channel : {11u, 10u})
            submit({channel, false, CommandSource::Panel, QStringLiteral("grab_state")});
    }
    pump();
}

void Switchboard::portReleasing()
{
    dropQueue(QStringLiteral("the port was released while it waited"));
    if (m_rules.offAtRelease) {
        for (unsigned channel : {11u, 10u})
            submit({channel, false, CommandSource::Panel, QStringLiteral("release_state")});
    }
}

void Switchboard::portClosed(const QString &why)
{
    dropQueue(why);
    m_stuckSaid = false;
    for (auto &[channel, off] : m_lastOff)
        off = {};
    for (auto &[channel, known] : m_known)
        known = Known::Unknown;
}
