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
    std::string qtModules; // the Qt libraries it maps by then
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
    const std::string modules = qtModulesMapped(child.pid());
    child.stop();
    return {msBetween(t0, *done), readyAt ? msBetween(t0, *readyAt) : std::nan(""),
            double(kib) / 1024.0, modules};
}

} // namespace

int startup(const std::string &panel, const std::string &headless, const std::string &bare,
            const std::string &bareCore, int runs)
{
    MapWatcher watcher;
    NotifyListener notify;
    if (!notify.isValid())
        fail("no notify socket");
    const std::map<std::string, std::string> offscreen{{"QT_QPA_PLATFORM", "offscreen"}};
    const std::vector<StartKind> kinds{
        // The windowed panel and its floor, a window with one label.
        {"label", bare, {"--text"}, false, true, {}},
        {"panel", panel, {}, true, true, {}},
        {"nobus", panel, {"--no-bus"}, true, true, {}},
        // The headless panel and its floor, a core program with its port open.
        {"core", bareCore, {}, true, false, {}},
        {"headless", headless, {"--headless"}, true, false, {}},
        // The same from the window's program, which runs it in its place.
        {"viapanel", panel, {"--headless"}, true, false, {}},
        // What a Qt Widgets program with one label costs without a screen.
        {"offscreen", bare, {"--text"}, false, false, offscreen},
    };
    // One unmeasured start of each warms the page cache and fontconfig's.
    for (const StartKind &kind : kinds)
        startOnce(watcher, notify, kind);
    std::map<std::string, std::vector<double>> ms, ready, mib;
    std::map<std::string, std::string> modules;
    // Taking turns, so a slow spell of the machine hits all alike.
    for (int i = 0; i < runs; ++i) {
        for (const StartKind &kind : kinds) {
            const StartSample s = startOnce(watcher, notify, kind);
            ms[kind.name].push_back(s.startMs);
            if (!std::isnan(s.readyMs))
                ready[kind.name].push_back(s.readyMs);
            mib[kind.name].push_back(s.rssMiB);
            modules[kind.name] = s.qtModules;
        }
    }
    record("startup_runs", runs, 0);
    for (const StartKind &kind : kinds) {
        record("startup_" + kind.name + "_ms", percentile(ms[kind.name], 50), 1);
        record("startup_" + kind.name + "_min_ms", percentile(ms[kind.name], 0), 1);
        record("startup_" + kind.name + "_max_ms", percentile(ms[kind.name], 100), 1);
        record("rss_" + kind.name + "_mib", percentile(mib[kind.name], 50), 1);
        record("qt_modules_" + kind.name, modules[kind.name]);
    }
    // The window's panel says it is ready once built and shown, before the
    // X server has mapped the window: beside the headless panel's.
    record("startup_panel_ready_ms", percentile(ready["panel"], 50), 1);

    // Each panel against its floor: what it adds, and by what factor, as
    // rss_KEY_extra_mib, rss_KEY_ratio and startup_KEY_ratio.
    struct Cost
    {
        double miB, extraMiB, memoryRatio, startRatio;
    };
    const auto against = [&](const std::string &key, const std::string &what,
                             const std::string &floor) {
        const double whatMiB = percentile(mib[what], 50);
        const double floorMiB = percentile(mib[floor], 50);
        const Cost cost{whatMiB, whatMiB - floorMiB, whatMiB / floorMiB,
                        percentile(ms[what], 50) / percentile(ms[floor], 50)};
        record("rss_" + key + "_extra_mib", cost.extraMiB, 1);
        record("rss_" + key + "_ratio", cost.memoryRatio, 2);
        record("startup_" + key + "_ratio", cost.startRatio, 2);
        return cost;
    };
    const bool measured = runs > 0;
    const Cost panelCost = against("panel", "panel", "label");
    record("rss_target", judged("≤ floor + 2.5 MiB", measured, panelCost.extraMiB <= 2.5));
    record("startup_target", judged("≤ 1.10x floor", measured, panelCost.startRatio <= 1.10));
    const Cost headlessCost = against("headless", "headless", "core");
    record("headless_target",
           judged("resident ≤ 12 MiB and ≤ floor + 3 MiB", measured,
                  headlessCost.miB <= 12 && headlessCost.extraMiB <= 3)
               + "; "
               + judged("exec → READY=1 ≤ 1.2x floor", measured, headlessCost.startRatio <= 1.2));
    // Beside a Qt Widgets program without a screen: what the headless panel
    // was while it built its window offscreen.
    against("headless_offscreen", "headless", "offscreen");
    return 0;
}

} // namespace bench
