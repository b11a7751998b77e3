#pragma once

#include <string>

namespace bench {

// exec -> window mapped, and resident memory 1 s later, for the panel, the
// panel with --no-bus and the bare Qt window without and with a line of
// text (needs an X server in DISPLAY and a session bus in
// DBUS_SESSION_BUS_ADDRESS); and exec -> READY=1 for the headless panel and
// the bare Qt program on the offscreen platform (without and with a line of
// text), none with a display or a session bus. RUNS starts of each, taking turns; figures on stdout.
int startup(const std::string &panel, const std::string &bare, int runs);

} // namespace bench
