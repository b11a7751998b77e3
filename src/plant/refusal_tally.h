#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <map>
#include <mutex>

// A message the bridge did not act on.
struct RefusedMessage
{
    enum class By { Bridge, Rule };

    By by = By::Bridge;
    QString topic;
    QString reason; // for a rule: the rule
    QByteArray payloadHead;
    qsizetype payloadSize = 0;
    QString asked; // for a rule: what the command asked for ("switch 11 ON")
    bool clearRetained = false; // it was retained, and is to be cleared
};

// What is due for the record and the error topic: one refusal in its own
// words (count 1), or a sum.
struct RefusalLine
{
    RefusedMessage refusal; // a sum: its kind's first; its payload and asked do not apply
    qint64 count = 1;
    bool lumped = false; // a sum of kinds beyond maxKinds: topic and reason do not apply
    bool clearRetained = false; // clear the topic's retained message now
};

// Refused messages, counted by kind (who refused: the bridge or a safety
// rule; the topic; the reason), so that a flood is summed up instead of
// written out. The first refusal of a kind after a quiet second gets a line
// in its own words, as a lone refusal always has; what follows within the
// second is one line at its end, with the count; a second with none ends
// the kind. At most maxKinds kinds are told apart at a time, the rest are
// lumped together: memory stays bounded whatever comes. A retained message
// is cleared at most once a second on each topic. Refusals are added on
// either thread; the lines are taken on the panel's thread.
class RefusalTally
{
public:
    static constexpr int maxKinds = 32;
    static constexpr qint64 periodMs = 1000;

    RefusalTally() { m_clock.start(); }

    // true when a line is due at once: the kind was quiet.
    bool add(const RefusedMessage &refusal);
    // The lines due now. *nextMs: in how many ms the next may be due; -1
    // when every kind has gone quiet.
    QList<RefusalLine> takeDue(qint64 *nextMs);

private:
    struct Key
    {
        RefusedMessage::By by;
        QString topic;
        QString reason;
        bool operator<(const Key &other) const;
    };
    struct Kind
    {
        RefusedMessage first;
        qint64 count = 0; // since its last line
        qint64 lineAtMs = -1; // its last line; -1: none yet, the first is due
        bool clearPending = false;
    };

    static void count(Kind &kind, const RefusedMessage &refusal);
    // A line for kind if one is due at nowMs; false when the kind has gone
    // quiet and is to be dropped.
    static bool due(Kind &kind, qint64 nowMs, bool lumped, QList<RefusalLine> *lines);

    std::mutex m_mutex;
    QElapsedTimer m_clock;
    std::map<Key, Kind> m_kinds;
    Kind m_lumped;
    bool m_lumpedActive = false;
};
