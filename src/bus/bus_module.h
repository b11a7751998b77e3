#pragma once

// The D-Bus interface is a module of its own, loaded only where a session
// bus may be reached: a service has none, and then never maps Qt DBus and
// libdbus. These are its two entry points, looked up by name; only the
// panel's abstract interface and plain text cross.

#include <QString>

class PanelControl;

namespace bus_module {

// What the operator's terminal is told when the panel found no session bus,
// and why.
inline QString noSessionBusNote(const QString &why)
{
    return QStringLiteral("no session bus (%1); the panel runs without its D-Bus interface")
        .arg(why);
}

// The module's file, found beside the program or in the library folder.
inline constexpr char fileName[] = "relaypanel-bus.so";

// Puts the panel on the session bus; *note is what the operator's terminal
// is to be told when it did not get the bus name (empty when it did).
// Returns what finish ends, null when the panel is not on the bus at all.
inline constexpr char startSymbol[] = "relaypanel_bus_start";
using Start = void *(*)(PanelControl *panel, QString *note);

// Takes the panel off the bus.
inline constexpr char finishSymbol[] = "relaypanel_bus_finish";
using Finish = void (*)(void *bus);

} // namespace bus_module
