#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

// Who sent a call, for the record: "bus :1.42 pid 777 busctl". The pid comes
// from the bus daemon, which knows it from the socket and not from the
// caller's say; the process name is /proc's. What cannot be learnt is left
// out ("bus :1.42").
QString busCallerCause(const QDBusConnection &connection, const QDBusMessage &call);
