/*
 * Reads a process's /proc entries as text and pulls out its resident memory, its CPU time and what
 * its descriptors point at. A process that has ended or cannot be read gives an empty text or
 * folder, so each reader returns -1 or an empty list instead of failing. hasOpen builds on
 * openPaths and compares whole link targets.
 */
#include "process_probe.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace process_probe {

namespace {

std::string procFile(pid_t pid, const char *name)
{
    // A file that will not open leaves the stream empty, so the text returned is empty and the
    // callers' searches find nothing.
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

long residentKiB(pid_t pid)
{
    const std::string status = procFile(pid, "status");
    const size_t at = status.find("VmRSS:");
    if (at == std::string::npos)
        return -1;
    // The offset 6 skips "VmRSS:"; strtol skips the blanks before the number and stops at " kB".
    return std::strtol(status.c_str() + at + 6, nullptr, 10);
}

double cpuSeconds(pid_t pid)
{
    // The command name in parentheses may hold blanks: fields count from the
    // last ')'. utime and stime are fields 14 and 15 of the line, 12 and 13
    // after the name.
    const std::string stat = procFile(pid, "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    // The offset 2 skips the ')' and the blank after it, so f[0] is the state field.
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string t; fields >> t;)
        f.push_back(t);
    if (f.size() <= 12)
        return -1;
    const double ticks = double(std::stoull(f[11]) + std::stoull(f[12]));
    // The result is ticks divided by ticks per second: for example, 250 ticks at 100 a second give
    // 2.5 seconds.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

std::vector<std::string> openPaths(pid_t pid)
{
    std::vector<std::string> paths;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(dir.c_str());
    if (!d)
        return paths;
    // readdir also yields "." and "..". readlink fails on those because they are not links, so n
    // is not positive and they are skipped.
    while (dirent *e = readdir(d)) {
        char target[4096];
        // readlink does not end the text with a null byte, so the length n bounds the string. A
        // target longer than the buffer comes back cut to 4096 bytes.
        const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target);
        if (n > 0)
            paths.emplace_back(target, size_t(n));
    }
    closedir(d);
    return paths;
}

bool hasOpen(pid_t pid, const std::string &path)
{
    const std::vector<std::string> paths = openPaths(pid);
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

} // namespace process_probe
