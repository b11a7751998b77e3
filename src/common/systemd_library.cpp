#include "common/systemd_library.h"

// The source line of this file would be the same on every entry.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-daemon.h>
#include <systemd/sd-journal.h>

#include <cerrno>
#include <dlfcn.h>

namespace {

struct Calls
{
    decltype(&sd_notify) notify = nullptr;
    decltype(&sd_watchdog_enabled) watchdogEnabled = nullptr;
    decltype(&sd_journal_sendv) journalSendv = nullptr;
};

template <typename Function>
void resolve(void *library, const char *name, Function *function)
{
    *function = reinterpret_cast<Function>(dlsym(library, name));
}

// Loaded once, by whichever thread asks first (the journal's writer, or the
// event loop's notifier); never unloaded.
const Calls &calls()
{
    static const Calls loaded = [] {
        Calls found;
        if (void *library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL)) {
            resolve(library, "sd_notify", &found.notify);
            resolve(library, "sd_watchdog_enabled", &found.watchdogEnabled);
            resolve(library, "sd_journal_sendv", &found.journalSendv);
        }
        return found;
    }();
    return loaded;
}

} // namespace

int systemd_library::notify(const char *state)
{
    return calls().notify ? calls().notify(0, state) : -ELIBACC;
}

int systemd_library::watchdogEnabled(uint64_t *usec)
{
    return calls().watchdogEnabled ? calls().watchdogEnabled(0, usec) : -ELIBACC;
}

int systemd_library::journalSendv(const iovec *parts, int count)
{
    return calls().journalSendv ? calls().journalSendv(parts, count) : -ELIBACC;
}
