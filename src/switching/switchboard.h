#pragma once

#include "common/remote_rate.h"
#include "common/flood_tally.h"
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
// Nothing here waits: the interlock's wait is a timer, and a line whose
// output queue is full is tried again when it moves on. A command that comes
// while another waits queues behind it, in order; a later command for a
// channel replaces that channel's waiting one, so at most one command per
// channel waits, and a flood of replacements is summed up, one line a second
// for each channel.
class Switchboard : public QObject
{
    Q_OBJECT
public:
    enum class Verdict { Accepted, RemoteOff, TooFast };

    // ends outlives the switchboard.
    explicit Switchboard(SwitchingEnds &ends, QObject *parent = nullptr);

    void setRules(const SafetyRules &rules) { m_rules = rules; }
    const SafetyRules &rules() const { return m_rules; }
    // How long the line may take nothing while commands wait before it is
    // said to be stuck.
    void setLineTimeout(int ms) { m_stuck.setInterval(ms); }

    // Whether a remote caller may do what it asks; channel 11 or 10 when it
    // asks for a command there (counted against the limit when it is sent),
    // 0 for anything else. A refusal is told to the ends.
    Verdict admit(const QString &asked, const QString &cause, unsigned channel = 0);
    // The same for a remote grab or release, which counts against the limit
    // at once, as a channel of its own: the port.
    Verdict admitPortRequest(const QString &asked, const QString &cause);
    // Sends the command now, or queues it behind what waits. A remote
    // caller's command is judged by the rules first (as admit, counted).
    Verdict submit(const SwitchCommand &command);

    // The line took some of its queue: there is room again, and an OFF may
    // have left.
    void lineMoved();
    // The port was just grabbed: nothing is known of the relays. What waits
    // for the line keeps its place: the grab empties no queue.
    void portGrabbed();
    // The port is about to be released: what waits is dropped, and the
    // release state goes out. The caller lets it drain, then closes and
    // tells portClosed().
    void portReleasing();
    // The port closed (released, lost): what still waits never goes out.
    void portClosed(const QString &why);

    bool waiting() const { return !m_queue.isEmpty(); }

private:
    enum class Known { Unknown, On, Off };
    // What the command at the head of the queue waits for.
    enum class Hold { Nothing, Interlock, Line };

    struct Replaced
    {
        SwitchCommand command;
        QString why;
    };

    void pump();
    // Hands one command to the line and tells the ends, unless there is no
    // room for it; the interlock learns from what went.
    SwitchingEnds::Handover transmit(const SwitchCommand &command);
    // What the ON at the head of the queue still waits for; the other
    // channel's OFF is sent first when it may be on. *waitMs is the
    // interlock's time left.
    Hold interlockHold(const SwitchCommand &on, qint64 *waitMs, bool *impossible);
    // Marks the OFFs the line has carried away, from now.
    void noteOffsLeft();
    void replace(SwitchCommand &waiting, const SwitchCommand &command);
    void summarizeReplaced(const QString &channel, qint64 count);
    void dropQueue(const QString &why);
    void onStuck();
    QString refusalRule(Verdict verdict) const;
    Verdict judgeRemote(const QString &asked, const QString &cause, const QString &counter);

    SwitchingEnds &m_ends;
    SafetyRules m_rules;
    QList<SwitchCommand> m_queue;
    Hold m_hold = Hold::Nothing;
    bool m_pumping = false;
    QTimer m_wait;
    QTimer m_stuck;
    bool m_stuckSaid = false;
    QElapsedTimer m_clock;
    std::map<unsigned, Known> m_known{{11, Known::Unknown}, {10, Known::Unknown}};
    // Each channel's last OFF: where its bytes end in what was handed to the
    // line, and when they had left it (once they have).
    struct LastOff
    {
        quint64 end = 0;
        bool left = true;
        qint64 leftAtNs = 0; // on m_clock
    };
    std::map<unsigned, LastOff> m_lastOff{{11, {}}, {10, {}}};
    // By channel ("11", "10") or "port".
    std::map<QString, RemoteRate> m_remoteRate;
    FloodTally m_replacements;
    std::map<QString, Replaced> m_lastReplaced;
};
