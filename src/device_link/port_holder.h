#pragma once

#include <QString>

// A process that holds a device, as a lock on it tells.
struct PortHolder
{
    qint64 pid = 0; // 0: nobody found
    QString name; // its command name, empty when /proc does not say
};

// A running process named by a UUCP-style lock file in /var/lock, under
// either the name given or the device's real path, as QSerialPort and
// minicom write them.
PortHolder lockFileOwner(const QString &path);

// Looks for who holds the device at path: an flock(2) or POSIX lock on the
// device itself (/proc/locks), then a lock file.
PortHolder findPortHolder(const QString &path);
