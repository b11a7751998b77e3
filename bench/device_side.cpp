// Benchmarks that watch the real relaypanel executable from outside, the way
// the device and the operator's desktop see it:
//
//   latency PANEL [REPORTS] [SEED] [RECORD_FILE]   report written on the line ->
//                                    follower's commands back; with --log RECORD_FILE
//                                    when one is given
//   idle PANEL [SECONDS]             CPU time and wake-ups with the port open and nothing sent
//   idle-floor BARE [SECONDS]        the same for the bare Qt window waking every 50 ms
//   startup PANEL HEADLESS BARE BARE_CORE [RUNS]
//                                    exec -> window mapped, and resident memory, beside the bare
//                                    Qt window with one label, and the panel with --no-bus
//                                    (needs an X server in DISPLAY and a session bus in
//                                    DBUS_SESSION_BUS_ADDRESS); exec -> READY=1 for the headless
//                                    panel, the bare core program with its port open and the
//                                    bare Qt program offscreen (startup_bench.h)
//   bus PANEL [CALLS]                a D-Bus Switch call -> its command at the device, taking
//                                    turns with a click on "вкл" -> the same command (X server
//                                    with XTEST in DISPLAY; the bus is the benchmark's own)
//
// Results are "key=value" lines on stdout, the verdicts against the targets
// among them (key_target).

#include "bench_support.h"
#include "map_watcher.h"
#include "process_probe.h"
#include "pty_device.h"
#include "session_bus.h"
#include "startup_bench.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace bench;

namespace {

const std::string reportOn = "K12\r\nu01121\r\n";
const std::string reportOff = "K12\r\nu01120\r\n";
// What the follower answers: channel 11 like channel 12, channel 10 opposite.
const std::string followOn = "i01111i01100";
const std::string followOff = "i01110i01101";
// With the interlock, an on report finds channel 10 on: its OFF goes out
// first, then channel 11's ON, then the follower's own OFF for channel 10.
const std::string followOnInterlocked = "i01100i01111i01100";

// The panel started on a fresh pseudo-terminal, once it has the port open and
// its event loop is answering reports (its last state: channel 12 off).
struct RunningPanel
{
    PtyDevice device;
    std::unique_ptr<Child> process;

    explicit RunningPanel(const std::string &panel, std::vector<std::string> arguments = {},
                          std::map<std::string, std::string> env = {})
    {
        const std::string slave = device.slavePath().toStdString();
        env["RELAYPANEL_COM3"] = slave;
        process = std::make_unique<Child>(panel, std::move(arguments), env);
        const auto openBy = Clock::now() + std::chrono::seconds(20);
        while (!process_probe::hasOpen(process->pid(), slave)) {
            if (!process->running())
                fail("the panel exited before opening " + slave);
            if (Clock::now() > openBy)
                fail("the panel did not open " + slave);
            sleepMs(10);
        }
        // Opening the port discards what was already pending, and the poll
        // only runs once the event loop does: repeat the report until it is
        // answered. Repeats of the same report change nothing.
        for (int attempt = 0;; ++attempt) {
            if (attempt == 40)
                fail("the panel never answered a report");
            device.write(QByteArray::fromStdString(reportOff));
            std::string got;
            if (readUntil(device.masterFd(), got, followOff.size(),
                          Clock::now() + std::chrono::milliseconds(500)))
                break;
        }
        device.readUntilQuiet(300); // whatever else it had to say
    }
};

// With a record file the panel is started with --log, and the figures' keys
// say "recorded".
int latency(const std::string &panel, int reports, unsigned seed, const std::string &recordPath,
            bool interlocked)
{
    std::vector<std::string> arguments;
    if (!recordPath.empty())
        arguments = {"--log", recordPath};
    if (interlocked)
        arguments = {"--interlock-ms", "0"};
    RunningPanel run(panel, arguments);
    const std::string key = interlocked          ? "latency_interlocked"
                            : recordPath.empty() ? "latency"
                                                 : "latency_recorded";
    const std::string &onAnswer = interlocked ? followOnInterlocked : followOn;
    const int fd = run.device.masterFd();
    std::mt19937 rng(seed);
    // Spread over a whole poll period, so a report lands at every phase of
    // the panel's 50 ms poll equally often.
    std::uniform_real_distribution<double> phase(0.0, 50.0);

    std::vector<double> ms;
    int timeouts = 0;
    int wrong = 0;
    for (int i = 0; i < reports; ++i) {
        sleepMs(10.0 + phase(rng));
        const bool on = i % 2 == 0;
        const std::string &expected = on ? onAnswer : followOff;
        const auto sent = Clock::now();
        run.device.write(QByteArray::fromStdString(on ? reportOn : reportOff));
        std::string got;
        const auto done = readUntil(fd, got, expected.size(), sent + std::chrono::seconds(1));
        if (!done) {
            ++timeouts;
            run.device.readUntilQuiet(200);
            continue;
        }
        if (got != expected)
            ++wrong;
        ms.push_back(msBetween(sent, *done));
    }
    const double p99 = percentile(ms, 99);
    record(key + "_reports", reports, 0);
    record(key + "_p50_ms", percentile(ms, 50));
    record(key + "_p99_ms", p99);
    record(key + "_max_ms", percentile(ms, 100));
    record(key + "_min_ms", percentile(ms, 0));
    record(key + "_timeouts", timeouts, 0);
    record(key + "_wrong_answers", wrong, 0);
    record(key + "_target", judged("p99 ≤ 55 ms, p50 ≈ 25 ms", !std::isnan(p99), p99 <= 55));
    return timeouts == reports ? 1 : 0;
}

// perf stat's CSV ("value,unit,event,...") for one event; NaN when missing.
double perfValue(const std::string &csv, const std::string &event)
{
    size_t lineStart = 0;
    while (lineStart < csv.size()) {
        size_t end = csv.find('\n', lineStart);
        if (end == std::string::npos)
            end = csv.size();
        const std::string line = csv.substr(lineStart, end - lineStart);
        if (line.find("," + event) != std::string::npos) {
            char *stop = nullptr;
            const double v = std::strtod(line.c_str(), &stop);
            if (stop != line.c_str())
                return v;
        }
        lineStart = end + 1;
    }
    return std::nan("");
}

// CPU time and wake-ups of a running process over `seconds`, as key_* lines;
// returns the CPU time as a percentage of one core.
double measureIdle(pid_t pid, double seconds, const std::string &key)
{

    // perf counts the same interval independently of the kernel's counters
    // read below; a missing or refused perf only leaves its figures empty.
    char perfOut[] = "/tmp/relaypanel-bench-perf.XXXXXX";
    const int perfFd = mkstemp(perfOut);
    if (perfFd >= 0)
        close(perfFd);
    std::unique_ptr<Child> perf;
    if (perfFd >= 0 && access("/usr/bin/perf", X_OK) == 0) {
        perf = std::make_unique<Child>("/usr/bin/perf",
                                       std::vector<std::string>{"stat", "-x,", "-o", perfOut, "-e",
                                                                "task-clock,context-switches", "-p",
                                                                std::to_string(pid), "--", "sleep",
                                                                std::to_string(seconds)});
    }

    const ProcessCounters before = readCounters(pid);
    const auto t0 = Clock::now();
    sleepMs(seconds * 1000.0);
    const ProcessCounters after = readCounters(pid);
    const double wall = msBetween(t0, Clock::now()) / 1000.0;

    double perfTaskMs = std::nan("");
    double perfSwitches = std::nan("");
    if (perf) {
        perf->waitExit(10000);
        std::FILE *f = std::fopen(perfOut, "r");
        std::string csv;
        if (f) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                csv.append(buf, n);
            std::fclose(f);
        }
        perfTaskMs = perfValue(csv, "task-clock");
        perfSwitches = perfValue(csv, "context-switches");
    }
    unlink(perfOut);

    const double exactMs = after.cpuExactMs - before.cpuExactMs;
    const double switches = double((after.voluntary + after.involuntary)
                                   - (before.voluntary + before.involuntary));
    record(key + "_seconds", wall, 1);
    record(key + "_threads", after.threads, 0);
    record(key + "_cpu_stat_ms", after.cpuTicksMs - before.cpuTicksMs, 0);
    record(key + "_cpu_exact_ms", exactMs, 1);
    const double cpuPercent = exactMs / (wall * 1000.0) * 100.0;
    record(key + "_cpu_percent", cpuPercent, 3);
    record(key + "_wakeups_per_s", switches / wall, 1);
    record(key + "_perf_cpu_percent", perfTaskMs / (seconds * 1000.0) * 100.0, 3);
    record(key + "_perf_switches_per_s", perfSwitches / seconds, 1);
    return cpuPercent;
}

int idle(const std::string &panel, double seconds)
{
    RunningPanel run(panel);
    sleepMs(2000); // let start-up work (fonts, first paints) finish
    const double cpuPercent = measureIdle(run.process->pid(), seconds, "idle");
    record("idle_target", judged("< 0.1 %", !std::isnan(cpuPercent), cpuPercent < 0.1));
    return 0;
}

// What 20 wake-ups a second cost any Qt program on this machine: the bare
// window with a 50 ms timer that does nothing.
int idleFloor(const std::string &bare, double seconds)
{
    Child process(bare, {"--tick", "50"});
    sleepMs(2000);
    if (!process.running())
        fail(bare + " exited");
    measureIdle(process.pid(), seconds, "idle_floor");
    return 0;
}

// Channel 11 on, by a call on the bus and by a click on "вкл", taking turns
// so that both meet the same state of the machine.
int busCalls(const std::string &panel, int calls)
{
    int argc = 1;
    char name[] = "relaypanel-bench-device";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    SessionBus bus;
    QString why;
    if (!bus.start(&why))
        fail(why.toStdString());
    RunningPanel run(panel, {}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address().toStdString()}});
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address(),
                                                               QStringLiteral("bench"));
    QDBusMessage switchOn = QDBusMessage::createMethodCall(
        QStringLiteral("org.example.relaypanel"), QStringLiteral("/org/example/relaypanel"),
        QStringLiteral("org.example.relaypanel.Panel1"), QStringLiteral("Switch"));
    switchOn << 11u << true;
    // The first call also waits for the name, which comes after the window.
    for (int attempt = 0; connection.call(switchOn).type() != QDBusMessage::ReplyMessage;
         ++attempt) {
        if (attempt == 100)
            fail("the panel never answered on the bus");
        sleepMs(100);
    }
    MapWatcher watcher;
    const xcb_window_t window = watcher.findWindow("Form1");
    if (!window)
        fail("no window titled Form1");
    run.device.readUntilQuiet(300);

    const std::string command = "i01111";
    const int fd = run.device.masterFd();
    std::vector<double> busMs, clickMs;
    int lost = 0;
    int errors = 0;
    for (int i = 0; i < 2 * calls; ++i) {
        sleepMs(5);
        const bool byBus = i % 2 == 0;
        std::string got;
        const auto sent = Clock::now();
        std::optional<QDBusPendingCall> answer;
        if (byBus)
            answer = connection.asyncCall(switchOn);
        else
            watcher.click(window, 16 + 37, 8 + 12); // the middle of "вкл"
        const auto done = readUntil(fd, got, command.size(), sent + std::chrono::seconds(1));
        if (answer) {
            answer->waitForFinished();
            if (answer->isError())
                ++errors;
        }
        if (!done || got != command) {
            ++lost;
            run.device.readUntilQuiet(200);
            continue;
        }
        (byBus ? busMs : clickMs).push_back(msBetween(sent, *done));
    }
    record("bus_calls", calls, 0);
    record("bus_call_p50_ms", percentile(busMs, 50), 3);
    record("bus_call_p99_ms", percentile(busMs, 99), 3);
    record("bus_click_p50_ms", percentile(clickMs, 50), 3);
    record("bus_click_p99_ms", percentile(clickMs, 99), 3);
    record("bus_lost", lost, 0);
    record("bus_errors", errors, 0);
    return 0;
}

void usage()
{
    std::fprintf(stderr,
                 "usage: relaypanel-bench-device latency PANEL [REPORTS] [SEED] [RECORD_FILE]\n"
                 "       relaypanel-bench-device latency-interlock0 PANEL [REPORTS] [SEED]\n"
                 "       relaypanel-bench-device idle PANEL [SECONDS]\n"
                 "       relaypanel-bench-device idle-floor BARE [SECONDS]\n"
                 "       relaypanel-bench-device startup PANEL HEADLESS BARE BARE_CORE [RUNS]\n"
                 "       relaypanel-bench-device bus PANEL [CALLS]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3)
        usage();
    const std::string what = argv[1];
    const std::string program = argv[2]; // the panel, or the bare window for idle-floor
    if (what == "latency" || what == "latency-interlock0")
        return latency(program, argc > 3 ? std::atoi(argv[3]) : 300,
                       argc > 4 ? unsigned(std::strtoul(argv[4], nullptr, 10)) : 1u,
                       argc > 5 ? argv[5] : "", what == "latency-interlock0");
    if (what == "idle")
        return idle(program, argc > 3 ? std::atof(argv[3]) : 30.0);
    if (what == "idle-floor")
        return idleFloor(program, argc > 3 ? std::atof(argv[3]) : 30.0);
    if (what == "bus")
        return busCalls(program, argc > 3 ? std::atoi(argv[3]) : 1000);
    if (what == "startup" && argc > 5)
        return startup(program, argv[3], argv[4], argv[5], argc > 6 ? std::atoi(argv[6]) : 8);
    usage();
}
