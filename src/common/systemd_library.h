#pragma once

#include <cstdint>

struct iovec;

// The calls the program makes into libsystemd, which is loaded the first
// time one of them is made: a window on a desk, with neither a service
// manager nor the journal, never maps it and what it brings (libgcrypt,
// lz4, lzma, libcap: about 0.7 MiB). Each returns what libsystemd's call
// returns, or -ELIBACC when the library cannot be loaded.
namespace systemd_library {

// sd_notify(0, state)
int notify(const char *state);
// sd_watchdog_enabled(0, usec)
int watchdogEnabled(uint64_t *usec);
// sd_journal_sendv(parts, count), without the caller's source location.
int journalSendv(const iovec *parts, int count);

} // namespace systemd_library
