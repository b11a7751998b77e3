/*
 * Scans /proc for numeric directories and reads each one's command name and its NUL-separated
 * command line.
 */
#include "common/running_processes.h"

#include "common/process_name.h"

#include <QDir>
#include <QFile>

QList<RunningProcess> runningProcesses()
{
    QList<RunningProcess> processes;
    const QStringList entries = QDir(QStringLiteral("/proc"))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        // Non-numeric entries such as /proc/sys are not processes.
        if (!isNumber)
            continue;
        RunningProcess process;
        process.pid = pid;
        process.name = processName(pid);
        // Gone meanwhile.
        if (process.name.isEmpty())
            continue;
        // An unreadable cmdline leaves arguments empty, but the process is still listed.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly)) {
            QByteArray text = cmdline.readAll();
            // Each argument ends in a NUL. Dropping the last one keeps split from adding an empty
            // final argument: "a\0b\0" becomes ["a", "b"].
            if (text.endsWith('\0'))
                text.chop(1);
            // An empty cmdline, as a kernel thread has, would split into one empty argument, so it
            // is skipped.
            if (!text.isEmpty()) {
                for (const QByteArray &argument : text.split('\0'))
                    process.arguments << QString::fromLocal8Bit(argument);
            }
        }
        processes << process;
    }
    return processes;
}
