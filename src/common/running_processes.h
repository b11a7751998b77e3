#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A process as /proc shows it to this user.
struct RunningProcess
{
    qint64 pid = 0;
    QString name; // the kernel's command name (/proc/PID/comm), 15 bytes at most
    QStringList arguments; // its command line; empty for a kernel thread
};

// Every process /proc lists. Where /proc hides other users' processes
// (hidepid), only those it shows.
QList<RunningProcess> runningProcesses();
