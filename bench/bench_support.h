#pragma once

// What the benchmark programs share: clocks and order statistics, figures
// and verdicts printed for scripts/bench, giving up, a child process started
// with a few environment changes, the kernel's per-process counters, and
// waiting for bytes from the device side of a pseudo-terminal.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to);
double usBetween(Clock::time_point from, Clock::time_point to);

// Nearest-rank percentile (p in 0..100) of samples; NaN when there are none.
double percentile(std::vector<double> samples, double p);

// One "key=value" line on stdout; scripts/bench collects these.
void record(const std::string &key, double value, int decimals = 2);
void record(const std::string &key, const std::string &value);
// Latencies in ms as key_count, key_p50_ms, key_p99_ms and key_max_ms.
void recordLatencies(const std::string &key, const std::vector<double> &ms);

// Ends the benchmark with status 1 after "PROGRAM: why" on stderr: it could
// not measure what it was asked to.
[[noreturn]] void fail(const std::string &why);

// How far the spacings between consecutive stamps (in ms) are from
// intervalMs, recorded as key_intervals, key_median_dev_ms, key_p99_dev_ms
// and key_max_dev_ms, and returned.
struct Spacing
{
    size_t intervals = 0;
    double medianDevMs, p99DevMs, maxDevMs; // NaN without intervals
};
Spacing recordSpacing(const std::string &key, const std::vector<double> &stampsMs,
                      double intervalMs);

// A target with its verdict, as the results table shows it:
// "TARGET — met", "TARGET — **missed**", or "TARGET — not measured" when the
// figure it judges could not be had.
std::string judged(const std::string &target, bool measured, bool met);

// A program started with fork/exec. The environment is the caller's with
// `env` applied on top (an empty value removes the variable). Killed and
// reaped on destruction.
class Child
{
public:
    Child(const std::string &program, const std::vector<std::string> &args,
          const std::map<std::string, std::string> &env = {}, bool quiet = true);
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    // SIGTERM, then SIGKILL if it is still there after graceMs.
    void stop(int graceMs = 2000);
    // Exit status once it has ended on its own; nullopt while running.
    std::optional<int> waitExit(int timeoutMs);

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
};

struct ProcessCounters
{
    double cpuTicksMs = 0; // utime+stime of /proc/pid/stat, in ms (tick resolution)
    double cpuExactMs = 0; // sum over threads of /proc/pid/task/*/schedstat runtime
    uint64_t voluntary = 0; // context switches summed over all threads
    uint64_t involuntary = 0;
    int threads = 0;
};
ProcessCounters readCounters(pid_t pid);

// The Qt libraries the process maps now, by module name ("Core, DBus, Gui"),
// sorted; empty when it cannot be read.
std::string qtModulesMapped(pid_t pid);

// Reads from fd (non-blocking) into `into` until it holds at least n bytes or
// the deadline passes. Returns the time the n-th byte was seen, or nullopt.
std::optional<Clock::time_point> readUntil(int fd, std::string &into, size_t n,
                                           Clock::time_point deadline);

void sleepMs(double ms);

} // namespace bench
