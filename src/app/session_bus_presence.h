#pragma once

#include <QString>

// Why no session bus can be there to connect to; empty when one may be: its
// address is set, its usual socket exists, or a display may lead to one.
// The panel asks before it loads its D-Bus interface, and --check asks the
// same.
QString whyNoSessionBus();
