/*
 * Sorts a system error from opening or locking a port into a cause, and turns a failure into a
 * one-line reason with the remedy that fits that cause. fromErrno keeps the system's text as
 * detail. reason adds advice for Missing and NoAccess, names the holder for InUse, wraps Lost, and
 * passes the rest through.
 */
#include "device_link/port_failure.h"

#include "common/system_error.h"

#include <cerrno>

PortFailure PortFailure::fromErrno(const QString &path, int error)
{
    const QString detail = systemErrorText(error);
    // ENXIO and ENODEV count as Missing together with paths that do not exist, so they get the
    // same --list-ports advice.
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
        return {Missing, path, detail};
    case EACCES:
    case EPERM:
        return {NoAccess, path, detail};
    case EBUSY: // another program set TIOCEXCL
    case EWOULDBLOCK: // another program holds an flock
        return {InUse, path, detail};
    default:
        return {Other, path, detail};
    }
}

QString PortFailure::reason() const
{
    switch (cause) {
    case NoFailure:
        return {};
    case Missing:
        return detail
               + QStringLiteral("; --list-ports shows the serial ports this system has, "
                                "--port DEVICE chooses one");
    case NoAccess:
        return detail
               + QStringLiteral("; add your user to the dialout group "
                                "(sudo usermod -aG dialout $USER) and log in again");
    case InUse: {
        // The InUse reason ignores detail. A name and a pid give " (name, pid 1234)", a pid alone
        // gives " (pid 1234)", and with no pid nothing is added.
        QString holder;
        if (holderPid > 0 && !holderName.isEmpty())
            holder = QStringLiteral(" (%1, pid %2)").arg(holderName).arg(holderPid);
        else if (holderPid > 0)
            holder = QStringLiteral(" (pid %1)").arg(holderPid);
        return QStringLiteral("in use by another program") + holder;
    }
    case Lost:
        return QStringLiteral("port lost: %1; \"Зацепить порт\" grabs it again once it is back")
            .arg(detail);
    case Other:
        return detail;
    }
    // Reached only for a cause value outside the listed cases.
    return detail;
}
