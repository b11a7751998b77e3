/*
 * Builds the record's cause for a bus call from the sender's name, then adds the pid the bus
 * daemon reports and the process name when each can be learnt, stopping at the first one that
 * cannot.
 */
#include "bus/bus_caller.h"

#include "common/process_name.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>

QString busCallerCause(const QDBusConnection &connection, const QDBusMessage &call)
{
    QString cause = QStringLiteral("bus ") + call.service();
    const QDBusConnectionInterface *bus = connection.interface();
    if (!bus)
        return cause;
    // A failed reply, such as a sender that has already left the bus, leaves the cause as the name
    // alone.
    const QDBusReply<uint> pid = bus->servicePid(call.service());
    if (!pid.isValid())
        return cause;
    cause += QStringLiteral(" pid %1").arg(pid.value());
    // The caller may be gone already, or live in another pid namespace.
    const QString name = processName(pid.value());
    if (!name.isEmpty())
        cause += QLatin1Char(' ') + name;
    return cause;
}
