// A signal during the start ends the panel like one after it: with its
// release and its exit line, not killed with the device held. Caught before
// the libraries' own initialisers run (the window system's take
// milliseconds), long before main(). Built into each program, since only an
// executable's own .preinit_array runs.
#include "app/unix_signals.h"

#include <csignal>

namespace {

void catchSignalsFromTheStart(int, char **, char **)
{
    UnixSignals::catchFromNow({SIGTERM, SIGINT, SIGHUP});
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const catchSignalsFirst)(int, char **, char **) =
    &catchSignalsFromTheStart;

} // namespace
