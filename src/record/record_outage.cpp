#include "record_outage.h"

#include <QCoreApplication>

#include <cstdio>

void RecordOutage::missed(const QString &reason)
{
    ++m_missed;
    failing(reason);
}

void RecordOutage::failing(const QString &reason)
{
    if (!m_failure.isEmpty())
        return;
    m_failure = reason;
    const QString line = QStringLiteral("%1: cannot write to %2: %3; switching goes on, and the "
                                        "record will say how many events it missed\n")
                             .arg(QCoreApplication::applicationName(), m_target, reason);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

QString RecordOutage::gapDetail() const
{
    return QStringLiteral("%1 events not recorded (%2)").arg(m_missed).arg(m_failure);
}
