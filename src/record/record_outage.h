#pragma once

#include <QString>

// What a sink owes the record while it cannot write: how many events it
// missed and why, one line on stderr for the episode (not one an event, a
// full disk would flood it), and the "gap N events not recorded (REASON)"
// entry that comes before the next event once writing works again.
class RecordOutage
{
public:
    // target: what the stderr line says cannot be written to, "the journal".
    explicit RecordOutage(QString target = {}) : m_target(std::move(target)) {}
    void setTarget(const QString &target) { m_target = target; }

    // An event that could not be written: counted for the gap entry.
    void missed(const QString &reason);
    // events that could not be written, of which stderr has heard already
    // from elsewhere.
    void counted(qint64 events, const QString &reason);
    // Writing fails, whether or not an event was lost: stderr hears of it
    // once an episode.
    void failing(const QString &reason);

    // Whether a gap entry must come before the next event, and its detail.
    bool owesGap() const { return m_missed > 0; }
    QString gapDetail() const;
    // The gap entry went out: what it counts is accounted for.
    void gapWritten() { m_missed = 0; }
    // An event was written whole: the episode is over.
    void recovered() { m_failure.clear(); }

private:
    QString m_target;
    qint64 m_missed = 0;
    QString m_failure; // the reason of the episode; empty: none
};
