/*
 * Turns the simulator's command line into SimOptions and supplies the help text. Every option
 * takes a value, given either as --name=value or as the next argument. -h or --help returns at
 * once where it is met, and the first error stops parsing with a message for main to print. Each
 * value is checked as it is read, and combinations of options are checked once all arguments have
 * been read.
 */
#include "sim_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Accepts non-negative seconds as strtod reads them, with nothing after the number, and infinity
// only where allowInfinite is set. NaN, negatives and values that make strtod set errno are
// refused. Leading whitespace is skipped by strtod.
bool parseSeconds(const std::string &text, bool allowInfinite, double &out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // *end must be the terminator, so "3s" fails; "inf" parses as infinite and is decided by the
    // next check.
    if (errno != 0 || *end != '\0' || std::isnan(v) || v < 0)
        return false;
    if (std::isinf(v) && !allowInfinite)
        return false;
    out = v;
    return true;
}

// Accepts a decimal count above zero. The first character must be a digit because strtoull would
// otherwise skip spaces and accept a sign, turning "-1" into a huge value. Zero is refused, and a
// value too big for unsigned long long sets errno and fails.
bool parseCount(const std::string &text, std::uint64_t &out)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v == 0)
        return false;
    out = v;
    return true;
}

// Builds a Fail result carrying the message; the options stay at their defaults.
ParsedOptions failure(std::string message)
{
    ParsedOptions p;
    p.action = ParsedOptions::Action::Fail;
    p.error = std::move(message);
    return p;
}

} // namespace

ParsedOptions parseOptions(const std::vector<std::string> &args)
{
    ParsedOptions parsed;
    SimOptions &o = parsed.options;
    bool periodGiven = false;
    bool reportEveryGiven = false;

    // i also steps past a value taken from the next argument, so that argument is never read as an
    // option.
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        // Help returns wherever it appears, but a bad argument before it in the list has already
        // returned its failure.
        if (name == "-h" || name == "--help") {
            parsed.action = ParsedOptions::Action::Help;
            return parsed;
        }
        // Anything without a leading "--" fails, a stray value or a single-dash option other than
        // -h included.
        if (name.rfind("--", 0) != 0)
            return failure("unexpected argument '" + name + "'");
        // Only the first '=' splits, so "--link=a=b" gives the path "a=b".
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        static const char *const withValue[] = {"--link",  "--period",       "--once", "--delay",
                                                "--flood", "--report-every", "--stall"};
        // Every option known here takes a value.
        bool known = false;
        for (const char *w : withValue)
            known = known || name == w;
        if (!known)
            return failure("unknown option '" + name + "'");
        // The next argument is taken as the value even if it begins with "--", so "--link --once"
        // links to "--once".
        if (!hasValue) {
            if (i + 1 >= args.size())
                return failure(name + " needs a value");
            value = args[++i];
        }

        // The offending value is quoted in each error message.
        const std::string bad = "bad value '" + value + "' for " + name;
        // A repeated option overwrites the value given earlier.
        if (name == "--link") {
            if (value.empty())
                return failure(bad);
            o.linkPath = value;
        } else if (name == "--period") {
            // Periods above 0 but below 0.01 seconds are refused, 0 meaning never; infinity is
            // refused by parseSeconds.
            if (!parseSeconds(value, false, o.period) || (o.period > 0 && o.period < 0.01))
                return failure(bad + " (0, or at least 0.01 seconds)");
            periodGiven = true;
        } else if (name == "--once") {
            if (value != "on" && value != "off")
                return failure(bad + " (on or off)");
            o.once = value == "on";
        } else if (name == "--delay") {
            if (!parseSeconds(value, false, o.delay))
                return failure(bad + " (seconds, 0 or more)");
        } else if (name == "--flood") {
            // parseCount refuses 0, so "--flood 0" is an error rather than "no flood".
            if (!parseCount(value, o.floodBytes))
                return failure(bad + " (a byte count above 0)");
        } else if (name == "--report-every") {
            if (!parseCount(value, o.reportEvery))
                return failure(bad + " (a byte count above 0)");
            reportEveryGiven = true;
        } else if (name == "--stall") {
            // --stall is the only option that accepts infinity.
            if (!parseSeconds(value, true, o.stall))
                return failure(bad + " (seconds, or inf)");
        }
    }

    // Combinations are checked only after all arguments, so their order does not matter; "--once
    // off" counts as --once here too.
    if (o.once && o.floodBytes > 0)
        return failure("--once and --flood cannot be combined");
    if (o.once && periodGiven)
        return failure("--once sends a single report; --period does not apply");
    if (reportEveryGiven && o.floodBytes == 0)
        return failure("--report-every only applies to --flood");
    // Only the default period can be left at this point, since an explicit one with --once has
    // already failed.
    if (o.once)
        o.period = 0;
    return parsed;
}

std::string usageText()
{
    // The help text also states main's exit statuses: 1 when the port or the link cannot be set
    // up, and 2 for a bad command line.
    return R"(Usage: relaypanel-sim [OPTIONS]

Plays the switching device on a pseudo-terminal, for trying out and testing
relaypanel without the hardware. The first line printed is always
  relaypanel-sim: device at /dev/pts/N
naming the port to give the panel (9600 baud 8N1, raw, no flow control).

The device keeps outputs ch10 and ch11, switched by the panel's commands
(i01101/i01100, i01111/i01110), and the input ch12, which it reports on its own
as one chunk: "K12" CR LF, then "u01121" (on) or "u01120" (off), CR LF.
Every command received is logged with the states after it:
  12:00:01.234 i01111 ch11 ON  | ch10=OFF ch11=ON ch12=OFF
Bytes that are not a command are logged as skipped and dropped; the next
valid command behind them is still found.

Reports go out only while something has the port open: like on a real line,
nothing is queued for a panel that is not there. When the panel closes the
port the device stays up, so the panel can open it again.

Options:
  --link PATH          also make PATH a symlink to the port (an existing
                       symlink is replaced, any other file is left alone and
                       the program stops); removed again on exit
  --period SECONDS     toggle ch12 and report it every SECONDS (default 3,
                       fractions allowed, 0 = never). Pressing Enter in this
                       terminal toggles and reports it too.
  --once on|off        testing: once the port has been opened and --delay has
                       passed, report ch12 as on/off a single time, wait until
                       the panel has read it, and exit with status 0. If the
                       port is closed before the report is read it is sent
                       again after the next open. No periodic reports.
  --delay SECONDS      settle time between the port being opened and the test
                       traffic of --once or --flood (default 0.5)
  --flood BYTES        testing: once the port is open and settled, send BYTES
                       of random noise as fast as the line takes it, then go on
                       as usual. The noise has CR LF line breaks but never a
                       line that could be read as a report.
  --report-every N     with --flood: put a real ch12 report (toggling it) after
                       every N noise bytes, written on its own
  --stall SECONDS      testing: stop reading the line for SECONDS after the
                       port is first opened ("inf" = never read), so what the
                       panel sends piles up; it is decoded when reading resumes
  -h, --help           show this text

Ctrl+C, SIGTERM or SIGHUP end the program with status 0. Exit status 1 means
the port or the link could not be set up, 2 a bad command line.
)";
}
