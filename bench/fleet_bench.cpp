// Headless panels as a plant runs them on one machine:
//
//   relaypanel-bench-fleet PANEL [COUNT] [COMMANDS] [IDLE_SECONDS] [KEY_PREFIX]
//
// COUNT panels started at once with --headless, each on a pseudo-terminal of
// its own, all on one mosquitto (with set_tcp_nodelay), none with a display
// or a session bus, as services on a box without a screen have it. Figures:
// the time from the first start until every panel's retained availability
// says online; the CPU time of all of them together over a quiet window;
// their resident memory, each and all together (VmRSS summed, and Pss, which
// counts each shared page once); COMMANDS MQTT commands spread over the
// panels, each timed until its bytes are read at that panel's device; and
// how long this whole benchmark took, start to stop. The figures' keys start
// with KEY_PREFIX (fleet).
//
// Results are "key=value" lines on stdout.

#include "bench_support.h"
#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "process_probe.h"
#include "pty_device.h"

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace bench;

namespace {

// What the figures' keys start with: "fleet", or another name for a second
// fleet measured in the same run.
std::string keyPrefix = "fleet";

struct Panel
{
    std::string id;
    std::unique_ptr<PtyDevice> device;
    std::unique_ptr<Child> process;

    QString topic(const char *leaf) const
    {
        return QStringLiteral("relaypanel/%1/%2").arg(QString::fromStdString(id), leaf);
    }
};

std::vector<Panel> startPanels(const std::string &program, int count, const QString &brokerUrl)
{
    std::vector<Panel> panels(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        panels[size_t(i)].id = "fleet-" + std::to_string(i + 1);
        panels[size_t(i)].device = std::make_unique<PtyDevice>();
    }
    const std::map<std::string, std::string> service{
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}};
    for (Panel &p : panels)
        p.process = std::make_unique<Child>(
            program,
            std::vector<std::string>{"--headless", "--port", p.device->slavePath().toStdString(),
                                     "--mqtt", brokerUrl.toStdString(), "--mqtt-id", p.id},
            service);
    return panels;
}

void measureIdle(const std::vector<Panel> &panels, double seconds)
{
    const auto total = [&panels] {
        ProcessCounters sum;
        for (const Panel &p : panels) {
            const ProcessCounters c = readCounters(p.process->pid());
            sum.cpuExactMs += c.cpuExactMs;
            sum.voluntary += c.voluntary;
            sum.involuntary += c.involuntary;
            sum.threads += c.threads;
        }
        return sum;
    };
    const ProcessCounters before = total();
    const auto t0 = Clock::now();
    sleepMs(seconds * 1000.0);
    const ProcessCounters after = total();
    const double wallMs = msBetween(t0, Clock::now());
    const double switches = double((after.voluntary + after.involuntary)
                                   - (before.voluntary + before.involuntary));
    record(keyPrefix + "_idle_seconds", wallMs / 1000.0, 1);
    record(keyPrefix + "_idle_cpu_percent", (after.cpuExactMs - before.cpuExactMs) / wallMs * 100.0, 3);
    record(keyPrefix + "_idle_wakeups_per_s", switches / (wallMs / 1000.0), 1);
    record(keyPrefix + "_threads", after.threads, 0);
}

void measureMemory(const std::vector<Panel> &panels)
{
    std::vector<double> mib;
    double residentMiB = 0;
    double proportionalKiB = 0;
    for (const Panel &p : panels) {
        mib.push_back(double(process_probe::residentKiB(p.process->pid())) / 1024.0);
        residentMiB += mib.back();
        proportionalKiB += double(process_probe::proportionalKiB(p.process->pid()));
    }
    record(keyPrefix + "_rss_median_mib", percentile(mib, 50), 1);
    record(keyPrefix + "_rss_max_mib", percentile(mib, 100), 1);
    record(keyPrefix + "_rss_total_mib", residentMiB, 0);
    record(keyPrefix + "_pss_total_mib", proportionalKiB / 1024.0, 0);
}

// Command i goes to panel i % count: ON on each panel's first round, OFF on
// its second, and so on.
void measureCommands(std::vector<Panel> &panels, MqttClient &plant, int commands)
{
    for (Panel &p : panels)
        p.device->readUntilQuiet(50); // whatever the grab said
    std::vector<double> ms;
    int lost = 0;
    int wrong = 0;
    for (int i = 0; i < commands; ++i) {
        Panel &p = panels[size_t(i) % panels.size()];
        const bool on = (size_t(i) / panels.size()) % 2 == 0;
        const std::string expected = on ? "i01111" : "i01110";
        std::string got;
        const auto sent = Clock::now();
        plant.publish(p.topic("channel/11/set"), on ? "ON" : "OFF");
        const auto done = readUntil(p.device->masterFd(), got, expected.size(),
                                    sent + std::chrono::seconds(2));
        if (!done) {
            ++lost;
            p.device->readUntilQuiet(200);
            continue;
        }
        wrong += got == expected ? 0 : 1;
        ms.push_back(msBetween(sent, *done));
    }
    recordLatencies(keyPrefix + "_mqtt", ms);
    record(keyPrefix + "_mqtt_lost", lost, 0);
    record(keyPrefix + "_mqtt_wrong", wrong, 0);
}

// All asked to stop at once, as a machine shutting down does; how many
// ended as a signal should end them, with status 0.
void stopAll(std::vector<Panel> &panels)
{
    for (Panel &p : panels)
        ::kill(p.process->pid(), SIGTERM);
    int clean = 0;
    for (Panel &p : panels) {
        const std::optional<int> status = p.process->waitExit(10000);
        clean += status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0 ? 1 : 0;
    }
    record(keyPrefix + "_clean_exits", clean, 0);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: relaypanel-bench-fleet PANEL [COUNT] [COMMANDS] [IDLE_SECONDS] "
                     "[KEY_PREFIX]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const auto begun = Clock::now();
    const int count = argc > 2 ? std::atoi(argv[2]) : 100;
    const int commands = argc > 3 ? std::atoi(argv[3]) : 1000;
    const double idleSeconds = argc > 4 ? std::atof(argv[4]) : 10.0;
    if (argc > 5)
        keyPrefix = argv[5];
    if (count < 1)
        fail("no panels to start");

    MosquittoBroker broker;
    broker.addConfig(QStringLiteral("set_tcp_nodelay true"));
    if (!broker.start())
        fail("mosquitto did not start");
    MqttClient plant(broker.port(), {QStringLiteral("relaypanel/+/availability")});
    if (!plant.waitConnected())
        fail("no client on the broker");

    // Started all at once on two cores, each panel takes its turn at loading
    // Qt: the wait grows with the count, so that a slow machine gives a
    // figure rather than a failure.
    const double onlineWithinMs = std::max(120000.0, 2000.0 * count);
    const auto t0 = Clock::now();
    std::vector<Panel> panels = startPanels(argv[1], count, broker.url());
    for (const Panel &p : panels) {
        const int leftMs = int(onlineWithinMs - msBetween(t0, Clock::now()));
        if (!plant.waitFor(p.topic("availability"), "online", std::max(leftMs, 0)))
            fail(p.id + (p.process->running() ? " did not come online" : " ended"));
    }
    record(keyPrefix + "_panels", count, 0);
    record(keyPrefix + "_online_s", msBetween(t0, Clock::now()) / 1000.0, 2);

    sleepMs(2000); // the last ones' start-up work
    measureIdle(panels, idleSeconds);
    measureMemory(panels);
    measureCommands(panels, plant, commands);
    stopAll(panels);
    record(keyPrefix + "_run_s", msBetween(begun, Clock::now()) / 1000.0, 1);
    return 0;
}
