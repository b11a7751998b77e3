#pragma once

#include <QProcessEnvironment>

// The test's environment with no window system in it, as over SSH: no
// display, and no platform chosen for Qt.
inline QProcessEnvironment environmentWithoutDisplay()
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        e.remove(QString::fromLatin1(name));
    return e;
}

// A service's environment: no display, no session bus, no device chosen
// but on the command line.
inline QProcessEnvironment serviceEnvironment()
{
    QProcessEnvironment e = environmentWithoutDisplay();
    e.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    e.remove(QStringLiteral("RELAYPANEL_COM3"));
    return e;
}
