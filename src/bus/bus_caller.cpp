#include "bus/bus_caller.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>

QString busCallerCause(const QDBusConnection &connection, const QDBusMessage &call)
{
    QString cause = QStringLiteral("bus ") + call.service();
    const QDBusConnectionInterface *bus = connection.interface();
    if (!bus)
        return cause;
    const QDBusReply<uint> pid = bus->servicePid(call.service());
    if (!pid.isValid())
        return cause;
    cause += QStringLiteral(" pid %1").arg(pid.value());
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid.value()));
    // The caller may be gone already, or live in another pid namespace.
    if (comm.open(QIODevice::ReadOnly)) {
        const QString name = QString::fromLocal8Bit(comm.readAll()).trimmed();
        if (!name.isEmpty())
            cause += QLatin1Char(' ') + name;
    }
    return cause;
}
