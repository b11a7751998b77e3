// Figures from what the measuring tools wrote while a benchmark ran:
//
//   callgrind CALLS PART...       millions of instructions per call, from the
//                                 callgrind parts the status monitor dumped
//                                 after CALLS measured calls of each chunk kind
//                                 (part named monitor_12 -> monitor_12_mir_per_call)
//   perf-writes KEY INTERVAL FILE spacing of the write(2) calls of one or two
//                                 commands that perf trace saw, against
//                                 INTERVAL ms (KEY_intervals, KEY_median_dev_ms...)
//
// Results are "key=value" lines on stdout.

#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace bench;

namespace {

std::ifstream openOrFail(const std::string &path)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "relaypanel-bench-tool-output: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return in;
}

// Each part holds only the measured calls of one chunk kind, and names the
// kind in its trigger ("desc: Trigger: Client Request: monitor_12").
int callgrind(double calls, const std::vector<std::string> &parts)
{
    const std::string trigger = "desc: Trigger: Client Request: ";
    const std::string totals = "totals: ";
    for (const std::string &part : parts) {
        std::ifstream in = openOrFail(part);
        std::string name;
        double instructions = -1;
        for (std::string line; std::getline(in, line);) {
            if (line.compare(0, trigger.size(), trigger) == 0)
                name = line.substr(trigger.size());
            else if (line.compare(0, totals.size(), totals) == 0)
                instructions = std::strtod(line.c_str() + totals.size(), nullptr);
        }
        // The final dump, made at exit, names no kind.
        if (!name.empty() && instructions >= 0)
            record(name + "_mir_per_call", instructions / calls / 1e6, 2);
    }
    return 0;
}

// perf trace lines start with the time in ms: "  1234.567 ( 0.010 ms): name/pid
// write(fd: 9, buf: 0x..., count: 6) = 6". Writes within 5 ms of each other
// count as one: Timer2 falls due with every tenth tick of Timer1.
int perfWrites(const std::string &key, double intervalMs, const std::string &path)
{
    std::ifstream in = openOrFail(path);
    const std::regex commandWrite(R"( write\(fd: [0-9]+, buf: [^,]+, count: (6|12)\))");
    std::vector<double> writesMs;
    double last = 0;
    for (std::string line; std::getline(in, line);) {
        if (!std::regex_search(line, commandWrite))
            continue;
        const double at = std::strtod(line.c_str(), nullptr);
        if (writesMs.empty() || at - last > 5)
            writesMs.push_back(at);
        last = at;
    }
    recordSpacing(key, writesMs, intervalMs);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "callgrind" && std::atof(args[1].c_str()) > 0)
        return callgrind(std::atof(args[1].c_str()), {args.begin() + 2, args.end()});
    if (args.size() == 4 && args[0] == "perf-writes")
        return perfWrites(args[1], std::atof(args[2].c_str()), args[3]);
    std::fprintf(stderr, "usage: relaypanel-bench-tool-output callgrind CALLS PART...\n"
                         "       relaypanel-bench-tool-output perf-writes KEY INTERVAL FILE\n");
    return 2;
}
