#pragma once

#include "common/remote_rate.h"
#include "switching/safety_rules.h"
#include "switching/switch_command.h"
#include "switching/switching_ends.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <map>

// The one path every command takes to the wire, whoever asks for it, and
// where the safety rules hold: the lockout and the limit for remote callers,
// break before make between channels 11 and 10, and both channels OFF at
// grab and release.
//
// The interlock's wait is a timer, never a sleep: the event loop goes on. A
// command that comes during a wait queues behind it, in order; a later
// command for a channel replaces that channel's waiting one, so at most one
// command per channel waits.
class Switchboard : public QObject
{
    Q_OBJECT
public:
    enum class Verdict { Accepted, RemoteOff, TooFast };

    // ends outlives the switchboard.
    explicit Switchboard(SwitchingEnds &ends, QObject *parent = nullptr);

    void setRules(const SafetyRules &rules) { m_rules = rules; }
    const SafetyRules &rules() const { return m_rules; }

    // Whether a remote caller may do what it asks; channel 11 or 10 when it
    // asks for a command there (counted against the limit when it is sent),
    // 0 for anything else. A refusal is told to the ends.
    Verdict admit(const QString &asked, const QString &cause, unsigned channel = 0);
    // Sends the command now, or queues it behind the interlock's wait.
    Verdict submit(const SwitchCommand &command);

    // The port was just grabbed: nothing is known of the relays.
    void portGrabbed();
    // The port is about to be released: what waits is dropped, and the
    // release state goes out. The caller lets it drain before closing.
    void portReleasing();

    bool waiting() const { return !m_queue.isEmpty(); }

private:
    enum class Known { Unknown, On, Off };

    void pump();
    // Writes one command and tells the ends; the interlock learns from it.
    bool transmit(const SwitchCommand &command);
    // ms the ON at the head of the queue must still wait; the other
    // channel's OFF is sent first when it may be on.
    qint64 interlockWait(const SwitchCommand &on);
    void dropQueue(const QString &why);
    QString refusalRule(Verdict verdict) const;

    SwitchingEnds &m_ends;
    SafetyRules m_rules;
    QList<SwitchCommand> m_queue;
    QTimer m_wait;
    QElapsedTimer m_clock;
    std::map<unsigned, Known> m_known{{11, Known::Unknown}, {10, Known::Unknown}};
    std::map<unsigned, qint64> m_offAt{{11, 0}, {10, 0}};
    std::map<unsigned, RemoteRate> m_remoteRate;
};
