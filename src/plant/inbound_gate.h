#pragma once

#include "common/remote_rate.h"
#include "plant/plant_topics.h"
#include "plant/refusal_tally.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

class CommandMailbox;

// The bridge on its network thread: every message is judged as it is read
// (a command topic and payload, never retained, remote=off, and
// remote_per_second for channels 11 and 10 and the port's GRAB and RELEASE,
// each on its own), so that a refusal costs a count in the tally and only
// the commands to act on go to the mailbox, one waiting per channel. The
// panel's switchboard judges the rules again on its thread, for every
// remote caller; it sees no more commands than these rules let through, on
// the same settings.
class InboundGate
{
public:
    struct Rules
    {
        bool remote = true;
        std::optional<int> perSecond;
    };

    // mailbox and tally outlive the gate.
    InboundGate(const plant::Topics &topics, bool discovery, Rules rules, CommandMailbox &mailbox,
                RefusalTally &tally);

    void arrive(const QString &topic, const QByteArray &payloadHead, qsizetype payloadSize,
                bool retained);

private:
    // The rule that refuses a command on channel (0: the port); empty when it
    // is let through, and then counted against the limit.
    QString ruleRefusing(unsigned channel);
    void refuse(const RefusedMessage &refusal);

    plant::Topics m_topics;
    bool m_discovery;
    Rules m_rules;
    CommandMailbox &m_mailbox;
    RefusalTally &m_tally;
    std::map<unsigned, RemoteRate> m_rates;
};
