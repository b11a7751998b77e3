#include "startup_bench.h"

#include "bench_support.h"
#include "map_watcher.h"
#include "notify_listener.h"
#include "process_probe.h"
#include "pty_device.h"

#include <QByteArray>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace bench {

namespace {

// Stamps the first READY=1 that arrives on the notify socket, on a thread of
// its own, so that it is timed while the main thread watches for the window.
class ReadyStamp
{
public:
    ReadyStamp(int fd, Clock::time_point deadline) : m_thread([=] { run(fd, deadline); }) {}
    ~ReadyStamp() { wait(); }
    ReadyStamp(const ReadyStamp &) = delete;
    ReadyStamp &operator=(const ReadyStamp &) = delete;

    // When READY=1 came, or nullopt if it had not by the deadline.
    std::optional<Clock::time_point> wait()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_stamp;
    }

private:
    void run(int fd, Clock::time_point deadline)
    {
        char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                    - Clock::now());
            if (left.count() <= 0)
                return;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            const auto now = Clock::now();
            if (n > 0 && QByteArray(buffer, int(n)).split('\n').contains("READY=1")) {
                m_stamp = now;
                return;
            }
        }
    }

    std::optional<Clock::time_point> m_stamp;
    std::thread m_thread; // last: it starts once the stamp exists
};

// One kind of start: what runs, and whether it has a window to wait for.
// One without is started as a service on a box without a screen would be:
// no display and no session bus; it is up at its READY=1.
struct StartKind
{
    std::string name; // the figures' keys: startup_NAME_ms, rss_NAME_mib
    std::string program;
    std::vector<std::string> args;
    bool withDevice;
    bool windowed;
    std::map<std::string, std::string> env;
};

struct StartSample
{
    double startMs; // exec -> the window mapped, or -> READY=1 without a window
    double readyMs; // exec -> READY=1
    double rssMiB;
};

StartSample startOnce(MapWatcher &watcher, NotifyListener &notify, const StartKind &kind)
{
    std::unique_ptr<PtyDevice> device;
    std::map<std::string, std::string> env = kind.env;
    env["NOTIFY_SOCKET"] = notify.path().toStdString();
    if (!kind.windowed)
        env.insert({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}});
    if (kind.withDevice) {
        device = std::make_unique<PtyDevice>();
        env["RELAYPANEL_COM3"] = device->slavePath().toStdString();
    }
    watcher.discardPending();
    (void)notify.messages(); // the last one's STOPPING=1
    const auto t0 = Clock::now();
    const auto deadline = t0 + std::chrono::seconds(30);
    ReadyStamp ready(notify.fd(), deadline);
    Child child(kind.program, kind.args, env);
    std::optional<Clock::time_point> done;
    if (kind.windowed && !(done = watcher.waitMapped("Form1", deadline)))
        fail(kind.program + ": no window titled Form1 was mapped");
    const std::optional<Clock::time_point> readyAt = ready.wait();
    if (!kind.windowed && !(done = readyAt))
        fail(kind.program + ": no READY=1 on the notify socket");
    // The panel grabs the port while it is built, before it is shown or
    // says it is ready.
    if (kind.withDevice && !process_probe::hasOpen(child.pid(), device->slavePath().toStdString()))
        fail(kind.program + ": up without the port open");
    // Resident memory once the first paints and the start-up work are done.
    sleepMs(1000);
    const long kib = process_probe::residentKiB(child.pid());
    child.stop();
    return {msBetween(t0, *done), readyAt ? msBetween(t0, *readyAt) : std::nan(""),
            double(kib) / 1024.0};
}

} // namespace

int startup(const std::string &panel, const std::string &bare, int runs)
{
    MapWatcher watcher;
    NotifyListener notify;
    if (!notify.isValid())
        fail("no notify socket");
    const std::map<std::string, std::string> offscreen{{"QT_QPA_PLATFORM", "offscreen"}};
    const std::vector<StartKind> kinds{
        {"bare", bare, {}, false, true, {}},
        {"text", bare, {"--text"}, false, true, {}},
        {"panel", panel, {}, true, true, {}},
        {"nobus", panel, {"--no-bus"}, true, true, {}},
        {"headless", panel, {"--headless"}, true, false, {}},
        {"offscreen", bare, {}, false, false, offscreen},
        {"offscreen_text", bare, {"--text"}, false, false, offscreen},
    };
    // One unmeasured start of each warms the page cache and fontconfig's.
    for (const StartKind &kind : kinds)
        startOnce(watcher, notify, kind);
    std::map<std::string, std::vector<double>> ms, ready, mib;
    // Taking turns, so a slow spell of the machine hits all alike.
    for (int i = 0; i < runs; ++i) {
        for (const StartKind &kind : kinds) {
            const StartSample s = startOnce(watcher, notify, kind);
            ms[kind.name].push_back(s.startMs);
            if (!std::isnan(s.readyMs))
                ready[kind.name].push_back(s.readyMs);
            mib[kind.name].push_back(s.rssMiB);
        }
    }
    record("startup_runs", runs, 0);
    for (const StartKind &kind : kinds) {
        record("startup_" + kind.name + "_ms", percentile(ms[kind.name], 50), 1);
        record("startup_" + kind.name + "_min_ms", percentile(ms[kind.name], 0), 1);
        record("startup_" + kind.name + "_max_ms", percentile(ms[kind.name], 100), 1);
        record("rss_" + kind.name + "_mib", percentile(mib[kind.name], 50), 1);
    }
    // The window's panel says it is ready once built and shown, before the
    // X server has mapped the window: beside the headless panel's.
    record("startup_panel_ready_ms", percentile(ready["panel"], 50), 1);

    // Each panel against its floor: what it adds, and by what factor.
    struct Cost
    {
        double extraMiB, memoryRatio, startRatio;
    };
    const auto against = [&](const std::string &what, const std::string &floor) {
        const double whatMiB = percentile(mib[what], 50);
        const double floorMiB = percentile(mib[floor], 50);
        const Cost cost{whatMiB - floorMiB, whatMiB / floorMiB,
                        percentile(ms[what], 50) / percentile(ms[floor], 50)};
        record("rss_" + what + "_extra_mib", cost.extraMiB, 1);
        record("rss_" + what + "_ratio", cost.memoryRatio, 2);
        record("startup_" + what + "_ratio", cost.startRatio, 2);
        return cost;
    };
    against("headless", "offscreen");
    const Cost panelCost = against("panel", "bare");
    record("rss_target", judged("≤ floor + 10 MiB and ≤ 1.2x", runs > 0,
                                panelCost.extraMiB <= 10 && panelCost.memoryRatio <= 1.2));
    record("startup_target", judged("≤ 1.2x floor", runs > 0, panelCost.startRatio <= 1.2));
    return 0;
}

} // namespace bench
