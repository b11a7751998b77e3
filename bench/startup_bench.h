#pragma once

#include <string>

namespace bench {

// Start-up and memory of the panel beside its floors, RUNS starts of each,
// taking turns; figures on stdout:
// - with a window: exec -> window mapped and resident memory 1 s later, for
//   the panel, the panel with --no-bus and BARE with one label (needs an X
//   server in DISPLAY and a session bus in DBUS_SESSION_BUS_ADDRESS);
// - without: exec -> READY=1 and resident memory 1 s later, for the headless
//   panel (HEADLESS, as its service runs it, and PANEL --headless), BARE_CORE (a core program with its port open, READY=1 on its
//   event loop's first turn) and BARE with one label on the offscreen
//   platform; none of them with a display or a session bus.
int startup(const std::string &panel, const std::string &headless, const std::string &bare,
            const std::string &bareCore, int runs);

} // namespace bench
