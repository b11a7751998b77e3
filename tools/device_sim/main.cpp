/*
 * Entry point: parses the command line, then prints help or an error, or sets up the
 * pseudo-terminal, the optional symlink and the simulator and returns the simulator's exit code.
 * Exit status is 0 for help, 2 for a bad command line, and 1 for any exception thrown while
 * setting up or running.
 */
#include "console_log.h"
#include "line_link.h"
#include "pty_line.h"
#include "sim_options.h"
#include "simulator.h"
#include "stop_signals.h"

#include <cstdio>
#include <exception>
#include <optional>

int main(int argc, char **argv)
{
    const ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.action == ParsedOptions::Action::Help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (parsed.action == ParsedOptions::Action::Fail) {
        std::fprintf(stderr, "relaypanel-sim: %s\nTry 'relaypanel-sim --help'.\n",
                     parsed.error.c_str());
        return 2;
    }
    const SimOptions &opt = parsed.options;

    try {
        StopSignals stop;
        // Reads by the panel are watched only in once mode, where the scenario needs to see the
        // panel read its report.
        PtyLine line(opt.once.has_value());
        std::optional<LineLink> link;
        if (!opt.linkPath.empty())
            link.emplace(opt.linkPath, line.slavePath());
        // The link is in place before the port is announced, so whoever
        // waits for this line can use either name at once.
        logPlain("relaypanel-sim: device at " + line.slavePath());
        if (link)
            logPlain("relaypanel-sim: link " + opt.linkPath + " -> " + line.slavePath());
        Simulator sim(opt, line, stop);
        return sim.run();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "relaypanel-sim: %s\n", e.what());
        return 1;
    }
}
