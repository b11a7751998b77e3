/*
 * Judges each message on the network thread in three stages: Home Assistant's status topic, the
 * command's validity through judgeCommand, then the remote rules per channel. Only a command that
 * passes all three reaches the mailbox. Every refusal goes to the tally, whose answer decides
 * whether the panel's thread is woken to write refusals. A command pushed out of the mailbox by a
 * later one on the same channel is refused as well.
 */
#include "plant/inbound_gate.h"

#include "plant/command_judge.h"
#include "plant/command_mailbox.h"

namespace {

using By = RefusedMessage::By;

// What a refused command asked for, in the panel's words for its rule
// refusals: "switch 11 ON", "grab", "release".
QString asked(const CommandVerdict &verdict)
{
    using Action = CommandVerdict::Action;
    switch (verdict.action) {
    case Action::SwitchOn:
    case Action::SwitchOff:
        // For example, channel 11 with SwitchOn gives "switch 11 ON".
        return QStringLiteral("switch %1 %2")
            .arg(verdict.channel)
            .arg(QString::fromLatin1(verdict.action == Action::SwitchOn ? plant::on : plant::off));
    case Action::Grab:
        return QStringLiteral("grab");
    case Action::Release:
        return QStringLiteral("release");
    case Action::None:
        break;
    }
    // None gets no wording; asked is called only for accepted verdicts, whose action is never
    // None.
    return {};
}

} // namespace

InboundGate::InboundGate(const plant::Topics &topics, bool discovery, Rules rules,
                         CommandMailbox &mailbox, RefusalTally &tally)
    : m_topics(topics), m_discovery(discovery), m_rules(rules), m_mailbox(mailbox), m_tally(tally)
{}

QString InboundGate::ruleRefusing(unsigned channel)
{
    // Worded as the panel's switchboard words the same rules.
    if (!m_rules.remote)
        return QStringLiteral("remote=off: only the window switches");
    if (m_rules.perSecond) {
        // Each channel, and 0 for the port, has its own rate, created on first use.
        RemoteRate &rate = m_rates[channel];
        if (!rate.allows(*m_rules.perSecond))
            return QStringLiteral("remote_per_second=%1: too many commands from afar")
                .arg(*m_rules.perSecond);
        // Only a command that is let through is counted; a refused one leaves the rate as it was.
        rate.count();
    }
    return {};
}

void InboundGate::refuse(const RefusedMessage &refusal)
{
    if (m_tally.add(refusal))
        m_mailbox.refusalsDue();
}

void InboundGate::arrive(const QString &topic, const QByteArray &payloadHead, qsizetype payloadSize,
                         bool retained)
{
    if (topic == plant::homeAssistantStatus) {
        // Only the exact online payload, and only with discovery on, asks for discovery again;
        // anything else on the status topic is dropped without a refusal.
        if (m_discovery && payloadHead == plant::online)
            m_mailbox.homeAssistantOnline();
        return;
    }
    const CommandVerdict verdict = judgeCommand(m_topics, topic, payloadHead, payloadSize,
                                                retained);
    if (!verdict.accepted()) {
        // A retained command would be refused again at every reconnect, and
        // by every panel that comes: it is taken off the broker.
        const bool clear = retained && payloadSize > 0;
        refuse(
            {By::Bridge,
             topic,
             clear ? verdict.reason + QStringLiteral("; cleared from the broker") : verdict.reason,
             payloadHead,
             payloadSize,
             {},
             clear});
        return;
    }
    if (const QString rule = ruleRefusing(verdict.channel); !rule.isEmpty()) {
        refuse({By::Rule, topic, rule, payloadHead, payloadSize, asked(verdict), false});
        return;
    }
    // The replaced command's head is its whole payload, since an accepted payload equals its
    // command word and is never longer than the head.
    if (const std::optional<WaitingCommand> replaced = m_mailbox.put({verdict, topic, payloadHead}))
        refuse({By::Bridge,
                replaced->topic,
                QStringLiteral("replaced by a later command before the panel took it; nothing "
                               "was sent"),
                replaced->payloadHead,
                replaced->payloadHead.size(),
                {},
                false});
}
