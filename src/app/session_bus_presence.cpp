/*
 * Returns empty at the first sign that a bus may exist, checked in order: an address or DISPLAY,
 * then a bus socket in XDG_RUNTIME_DIR.
 */
#include "app/session_bus_presence.h"

#include <QFileInfo>

QString whyNoSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        || !qEnvironmentVariableIsEmpty("DISPLAY"))
        return QString();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return QString();
    return QStringLiteral("DBUS_SESSION_BUS_ADDRESS is not set, and the runtime folder holds "
                          "no bus socket");
}
