#pragma once

// What /proc says of a running process, for tests and benchmarks that watch
// a program from outside (or themselves, with getpid()).

#include <sys/types.h>

#include <string>
#include <vector>

namespace process_probe {

// Resident memory (VmRSS) in KiB; -1 when the process cannot be read.
long residentKiB(pid_t pid);
// User plus system CPU time of all its threads, in seconds, at the kernel's
// tick resolution; -1 when the process cannot be read.
double cpuSeconds(pid_t pid);
// What its file descriptors point at (/proc/pid/fd link targets).
std::vector<std::string> openPaths(pid_t pid);
bool hasOpen(pid_t pid, const std::string &path);

} // namespace process_probe
