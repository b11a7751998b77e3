/*
 * Reads a process's kernel command name from /proc and trims the trailing newline.
 */
#include "common/process_name.h"

#include <QFile>

QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}
