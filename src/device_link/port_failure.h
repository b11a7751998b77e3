#pragma once

#include <QString>

#include <utility>

// Why the port is not open: an open that was refused, or a device lost while
// it was open. Built from what the system itself says (the errno of an open,
// the locks on the device), because QSerialPort's error codes put "no
// access" and "held by another program" under one name.
struct PortFailure
{
    enum Cause { NoFailure, Missing, NoAccess, InUse, Lost, Other };

    PortFailure() = default;
    PortFailure(Cause cause, QString path, QString detail)
        : cause(cause), path(std::move(path)), detail(std::move(detail))
    {}

    Cause cause = NoFailure;
    // The device as this host names it.
    QString path;
    // The system's words: strerror's text, or what failed on a loss.
    QString detail;
    // For InUse, where a lock names the holder; 0 and empty when none does.
    qint64 holderPid = 0;
    QString holderName;

    // From the errno of an open or a lock that failed.
    static PortFailure fromErrno(const QString &path, int error);

    // The reason, followed by what the operator can do about it where there
    // is something to do.
    QString reason() const;
};
