/*
 * Shared benchmark helpers: timing differences and nearest-rank percentiles, figures printed as
 * flushed key=value lines, child processes started with fork/exec, per-thread counters read from
 * /proc, and timed reads from a non-blocking descriptor. A Child's m_pid, m_reaped and m_status
 * are shared by waitExit, running and stop; once waitpid has reaped the child, its status is
 * cached and every later call returns it without waiting again.
 */
#include "bench_support.h"

#include "process_probe.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench {

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double usBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::micro>(to - from).count();
}

double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return std::nan("");
    std::sort(samples.begin(), samples.end());
    // Nearest rank: the smallest sample with at least p% of them at or below it.
    const auto rank = size_t(std::ceil(p / 100.0 * double(samples.size())));
    // Worked through: 5 samples at p=99 give rank ceil(4.95)=5, the largest; p=0 gives rank 0,
    // clamped to 1, the smallest; 4 samples at p=50 give rank 2, the second smallest.
    return samples[std::clamp<size_t>(rank, 1, samples.size()) - 1];
}

void record(const std::string &key, double value, int decimals)
{
    // NaN, as percentile gives for no samples, prints as n/a rather than a number.
    if (std::isnan(value))
        std::printf("%s=n/a\n", key.c_str());
    else
        std::printf("%s=%.*f\n", key.c_str(), decimals, value);
    // Flushed on every line so a reader on a pipe sees each figure as it is printed.
    std::fflush(stdout);
}

void record(const std::string &key, const std::string &value)
{
    std::printf("%s=%s\n", key.c_str(), value.c_str());
    std::fflush(stdout);
}

void recordLatencies(const std::string &key, const std::vector<double> &ms)
{
    record(key + "_count", double(ms.size()), 0);
    record(key + "_p50_ms", percentile(ms, 50), 2);
    record(key + "_p99_ms", percentile(ms, 99), 2);
    record(key + "_max_ms", percentile(ms, 100), 2);
}

void fail(const std::string &why)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
    std::exit(1);
}

Spacing recordSpacing(const std::string &key, const std::vector<double> &stampsMs,
                      double intervalMs)
{
    std::vector<double> deviation;
    // Stamps 0, 48, 103 with intervalMs 50 give deviations 2 and 5; n stamps give n-1 intervals,
    // and fewer than two give none, so the percentiles are NaN.
    for (size_t i = 1; i < stampsMs.size(); ++i)
        deviation.push_back(std::fabs(stampsMs[i] - stampsMs[i - 1] - intervalMs));
    const Spacing s{deviation.size(), percentile(deviation, 50), percentile(deviation, 99),
                    percentile(deviation, 100)};
    record(key + "_intervals", double(s.intervals), 0);
    record(key + "_median_dev_ms", s.medianDevMs, 2);
    record(key + "_p99_dev_ms", s.p99DevMs, 2);
    record(key + "_max_dev_ms", s.maxDevMs, 2);
    return s;
}

std::string judged(const std::string &target, bool measured, bool met)
{
    return target + " — " + (!measured ? "not measured" : met ? "met" : "**missed**");
}

Child::Child(const std::string &program, const std::vector<std::string> &args,
             const std::map<std::string, std::string> &env, bool quiet)
{
    std::vector<char *> argv;
    // The pointers refer to program and args, whose copies in the child stay valid until execv
    // replaces the process.
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    m_pid = fork();
    if (m_pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (m_pid == 0) {
        // The environment changes are made only in the child after fork, so the caller's own
        // environment is untouched.
        for (const auto &[name, value] : env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execv(program.c_str(), argv.data());
        std::fprintf(stderr, "exec %s: %s\n", program.c_str(), std::strerror(errno));
        // _exit skips the atexit handlers and stdio buffers the child inherited from the parent;
        // the 127 status reaches the parent through waitExit.
        _exit(127);
    }
}

Child::~Child()
{
    stop();
}

bool Child::running()
{
    return !waitExit(0).has_value();
}

std::optional<int> Child::waitExit(int timeoutMs)
{
    if (m_reaped)
        return m_status;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Checks without blocking every 5 ms; with timeoutMs 0 it checks once and then finds the
    // deadline passed, which is what running relies on.
    for (;;) {
        const pid_t r = waitpid(m_pid, &m_status, WNOHANG);
        if (r == m_pid) {
            m_reaped = true;
            return m_status;
        }
        if (Clock::now() >= deadline)
            return std::nullopt;
        sleepMs(5);
    }
}

void Child::stop(int graceMs)
{
    // Once the child is reaped there is nothing left to signal, so the destructor after an earlier
    // stop or exit does nothing.
    if (m_pid <= 0 || m_reaped)
        return;
    kill(m_pid, SIGTERM);
    if (!waitExit(graceMs)) {
        kill(m_pid, SIGKILL);
        waitExit(5000);
    }
}

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

uint64_t statusField(const std::string &status, const std::string &name)
{
    const size_t at = status.find(name + ":");
    if (at == std::string::npos)
        return 0;
    // A field that is not found counts as 0; strtoull skips the whitespace after the colon.
    return std::strtoull(status.c_str() + at + name.size() + 1, nullptr, 10);
}

} // namespace

ProcessCounters readCounters(pid_t pid)
{
    ProcessCounters c;
    const std::string base = "/proc/" + std::to_string(pid);

    // A negative reading from cpuSeconds counts as zero.
    c.cpuTicksMs = std::max(0.0, process_probe::cpuSeconds(pid)) * 1000.0;

    // Context switches and the exact run time are kept per thread.
    DIR *d = opendir((base + "/task").c_str());
    // Without a task directory, only cpuTicksMs is filled in and threads stays 0.
    if (!d)
        return c;
    while (dirent *e = readdir(d)) {
        // Skips the "." and ".." entries.
        if (e->d_name[0] == '.')
            continue;
        const std::string task = base + "/task/" + e->d_name;
        const std::string status = slurp(task + "/status");
        c.voluntary += statusField(status, "voluntary_ctxt_switches");
        c.involuntary += statusField(status, "nonvoluntary_ctxt_switches");
        // The first schedstat field is run time in nanoseconds, hence the division to reach ms.
        c.cpuExactMs += double(std::strtoull(slurp(task + "/schedstat").c_str(), nullptr, 10))
                        / 1e6;
        ++c.threads;
    }
    closedir(d);
    return c;
}

std::string qtModulesMapped(pid_t pid)
{
    // Lines end in a path such as /usr/lib/x86_64-linux-gnu/libQt6Core.so.6.4.2.
    std::set<std::string> modules;
    std::istringstream maps(slurp("/proc/" + std::to_string(pid) + "/maps"));
    std::string line;
    static const std::string prefix = "/libQt6";
    while (std::getline(maps, line)) {
        // For ".../libQt6Core.so.6" the text between the prefix and ".so" is "Core"; the set drops
        // the repeats from a library's several mappings and keeps the names sorted.
        const size_t at = line.rfind(prefix);
        if (at == std::string::npos)
            continue;
        const size_t from = at + prefix.size();
        const size_t to = line.find(".so", from);
        if (to != std::string::npos && to > from)
            modules.insert(line.substr(from, to - from));
    }
    std::string names;
    for (const std::string &m : modules)
        names += (names.empty() ? "" : ", ") + m;
    return names;
}

std::optional<Clock::time_point> readUntil(int fd, std::string &into, size_t n,
                                           Clock::time_point deadline)
{
    char buf[4096];
    while (into.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                - Clock::now());
        if (left.count() < 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        // The extra millisecond keeps a remaining time that rounds down to 0 from turning into a
        // busy loop of zero-timeout polls; a timeout or EINTR goes round again to recheck the
        // deadline.
        const int r = ::poll(&p, 1, int(left.count()) + 1);
        if (r < 0 && errno != EINTR)
            return std::nullopt;
        if (r <= 0)
            continue;
        // One read can take more than asked, so into may end up longer than n.
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got > 0)
            into.append(buf, size_t(got));
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
            return std::nullopt;
    }
    // The stamp is taken after the read that brought into up to n bytes.
    return Clock::now();
}

void sleepMs(double ms)
{
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

} // namespace bench
