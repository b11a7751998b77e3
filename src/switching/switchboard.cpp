#include "switching/switchboard.h"

#include <algorithm>
#include <utility>

namespace {

unsigned otherChannel(unsigned channel)
{
    return channel == 11 ? 10 : 11;
}

} // namespace

Switchboard::Switchboard(SwitchingEnds &ends, QObject *parent) : QObject(parent), m_ends(ends)
{
    m_wait.setSingleShot(true);
    m_wait.setTimerType(Qt::PreciseTimer);
    connect(&m_wait, &QTimer::timeout, this, &Switchboard::pump);
    m_clock.start();
}

QString Switchboard::refusalRule(Verdict verdict) const
{
    if (verdict == Verdict::RemoteOff)
        return QStringLiteral("remote=off: only the window switches");
    return QStringLiteral("remote_per_second=%1: too many commands from afar")
        .arg(m_rules.remotePerSecond.value_or(0));
}

Switchboard::Verdict Switchboard::admit(const QString &asked, const QString &cause,
                                        unsigned channel)
{
    Verdict verdict = Verdict::Accepted;
    if (!m_rules.remote)
        verdict = Verdict::RemoteOff;
    else if (channel && m_rules.remotePerSecond
             && !m_remoteRate[channel].allows(*m_rules.remotePerSecond))
        verdict = Verdict::TooFast;
    if (verdict != Verdict::Accepted)
        m_ends.refused(asked, cause, refusalRule(verdict));
    return verdict;
}

Switchboard::Verdict Switchboard::submit(const SwitchCommand &command)
{
    const unsigned channel = command.channel();
    if (command.source == CommandSource::Remote) {
        const Verdict verdict = admit(QString::fromLatin1(command.message), command.cause, channel);
        if (verdict != Verdict::Accepted)
            return verdict;
        if (channel && m_rules.remotePerSecond)
            m_remoteRate[channel].count();
    }
    // Behind a wait, in order; one waiting command a channel.
    const auto sameChannel = std::find_if(m_queue.begin(), m_queue.end(),
                                          [channel](const SwitchCommand &waiting) {
                                              return channel && waiting.channel() == channel;
                                          });
    if (sameChannel != m_queue.end()) {
        m_ends.withheld(*sameChannel, QStringLiteral("replaced by %1 while the interlock waited")
                                          .arg(QString::fromLatin1(command.message)));
        *sameChannel = command;
    } else {
        m_queue.append(command);
    }
    if (!m_wait.isActive())
        pump();
    return Verdict::Accepted;
}

void Switchboard::pump()
{
    while (!m_queue.isEmpty()) {
        const SwitchCommand head = m_queue.constFirst();
        if (m_rules.interlockMs && head.channel() && head.on()) {
            const qint64 wait = interlockWait(head);
            if (wait < 0) {
                m_queue.removeFirst();
                m_ends.withheld(head, QStringLiteral("the interlock's OFF for channel %1 did "
                                                     "not go out")
                                          .arg(otherChannel(head.channel())));
                continue;
            }
            if (wait > 0) {
                m_wait.start(int(wait));
                return;
            }
        }
        m_queue.removeFirst();
        transmit(head);
    }
}

qint64 Switchboard::interlockWait(const SwitchCommand &on)
{
    const unsigned other = otherChannel(on.channel());
    if (m_known[other] != Known::Off) {
        SwitchCommand off{offCommand(other), CommandSource::Panel,
                          QStringLiteral("interlock for ") + QString::fromLatin1(on.message)};
        if (!transmit(off))
            return -1;
    }
    return std::max<qint64>(0, m_offAt[other] + *m_rules.interlockMs - m_clock.elapsed());
}

bool Switchboard::transmit(const SwitchCommand &command)
{
    const bool delivered = m_ends.write(command.message);
    if (const unsigned channel = command.channel(); channel && delivered) {
        m_known[channel] = command.on() ? Known::On : Known::Off;
        if (!command.on())
            m_offAt[channel] = m_clock.elapsed();
    }
    m_ends.sent(command, delivered);
    return delivered;
}

void Switchboard::dropQueue(const QString &why)
{
    m_wait.stop();
    const QList<SwitchCommand> dropped = std::exchange(m_queue, {});
    for (const SwitchCommand &command : dropped)
        m_ends.withheld(command, why);
}

void Switchboard::portGrabbed()
{
    dropQueue(QStringLiteral("the port was grabbed again while it waited"));
    // The panel cannot know where the relays are: either may be on.
    for (auto &[channel, known] : m_known)
        known = Known::Unknown;
    if (m_rules.offAtGrab) {
        for (unsigned channel : {11u, 10u})
            submit({offCommand(channel), CommandSource::Panel, QStringLiteral("grab_state")});
    }
}

void Switchboard::portReleasing()
{
    dropQueue(QStringLiteral("the port was released while it waited"));
    if (m_rules.offAtRelease) {
        for (unsigned channel : {11u, 10u})
            submit({offCommand(channel), CommandSource::Panel, QStringLiteral("release_state")});
    }
}
