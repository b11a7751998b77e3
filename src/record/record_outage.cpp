/*
 * Keeps one sink's count of events it could not write and the reason for the current failure
 * episode. missed() and failing() print one stderr line when an episode starts. counted() adds
 * losses without printing. gapDetail() builds the text of the gap entry.
 */
#include "record/record_outage.h"

#include "common/stderr_line.h"

void RecordOutage::missed(const QString &reason)
{
    ++m_missed;
    failing(reason);
}

void RecordOutage::counted(qint64 events, const QString &reason)
{
    m_missed += events;
    // Only the first reason of an episode is kept, and it is never printed here.
    if (m_failure.isEmpty())
        m_failure = reason;
}

void RecordOutage::failing(const QString &reason)
{
    if (!m_failure.isEmpty())
        return;
    m_failure = reason;
    sayOnStderr(QStringLiteral("cannot write to %1: %2; switching goes on, and the record will "
                               "say how many events it missed")
                    .arg(m_target, reason));
}

QString RecordOutage::gapDetail() const
{
    return QStringLiteral("%1 events not recorded (%2)").arg(m_missed).arg(m_failure);
}
