// The interlock's gap as the device sees it:
//
//   relaypanel-bench-interlock PANEL [ROUNDS] [INTERLOCK_MS]
//
// One headless panel with --interlock-ms on a mosquitto of its own (with
// set_tcp_nodelay), a pseudo-terminal as its device. ROUNDS times an ON is
// published for channel 11 and 10 in turn, so that each ON needs the other
// channel's OFF first; a real-time thread on the device's side stamps every
// command as it arrives. The gap is the ON's arrival less the OFF's. Three
// runs: the machine as it is; every core but one kept busy by a spinning
// process; and the device holding the line 60 ms after each command is
// published, as a slow or flow-controlled line holds the OFF back.
//
// Results are "key=value" lines on stdout: interlock_<run>_gap_{count,
// median_ms,min_ms,max_ms} and interlock_<run>_wrong (commands out of
// order), for the runs quiet, loaded and held.

#include "bench_support.h"
#include "command_stamps.h"
#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "pty_device.h"

#include <QCoreApplication>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace bench;

namespace {

// Processes that spin on all cores but one until destroyed: the panel and
// the broker then share that one with whatever else the machine runs.
class BusyCores
{
public:
    BusyCores()
    {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i + 1 < cores; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                m_pids.push_back(pid);
        }
    }
    ~BusyCores()
    {
        for (pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> m_pids;
};

void measure(const std::string &run, const char *panelProgram, const QString &brokerUrl,
             MqttClient &plant, int rounds, int interlockMs, bool holdLine)
{
    PtyDevice device;
    const std::string id = "interlock-" + run;
    const QString base = QStringLiteral("relaypanel/%1/").arg(QString::fromStdString(id));
    Child panel(panelProgram,
                {"--headless", "--port", device.slavePath().toStdString(), "--mqtt",
                 brokerUrl.toStdString(), "--mqtt-id", id, "--interlock-ms",
                 std::to_string(interlockMs)},
                {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}});
    if (!plant.waitFor(base + QStringLiteral("port"), "open", 20000))
        fail(run + ": the panel did not grab its device");
    const CommandStamps stamps(device.masterFd());
    for (int round = 0; round < rounds; ++round) {
        const int channel = round % 2 ? 10 : 11;
        if (holdLine)
            device.holdProgramOutput(true);
        plant.publish(base + QStringLiteral("channel/%1/set").arg(channel), "ON");
        if (holdLine) {
            QTest::qWait(60);
            device.holdProgramOutput(false);
        }
        if (!stamps.waitForCount(2 * (round + 1)))
            fail(run + ": round " + std::to_string(round) + " did not reach the device");
    }
    std::vector<double> gaps;
    int wrong = 0;
    const QList<CommandStamps::Arrival> arrivals = stamps.arrivals();
    for (qsizetype i = 0; i + 1 < arrivals.size(); i += 2) {
        const bool for11 = (i / 2) % 2 == 0;
        if (arrivals[i].command != (for11 ? "i01100" : "i01110")
            || arrivals[i + 1].command != (for11 ? "i01111" : "i01101")) {
            ++wrong;
            continue;
        }
        gaps.push_back(arrivals[i + 1].ms - arrivals[i].ms);
    }
    const std::string key = "interlock_" + run;
    record(key + "_gap_count", double(gaps.size()), 0);
    record(key + "_gap_median_ms", percentile(gaps, 50));
    record(key + "_gap_min_ms", percentile(gaps, 0));
    record(key + "_gap_max_ms", percentile(gaps, 100));
    record(key + "_wrong", wrong, 0);
    panel.stop();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: relaypanel-bench-interlock PANEL [ROUNDS] [INTERLOCK_MS]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 40;
    const int interlockMs = argc > 3 ? std::atoi(argv[3]) : 100;
    if (rounds < 2 || interlockMs < 1)
        fail("ROUNDS must be 2 or more, INTERLOCK_MS 1 or more");

    MosquittoBroker broker;
    broker.addConfig(QStringLiteral("set_tcp_nodelay true"));
    if (!broker.start())
        fail("mosquitto did not start");
    MqttClient plant(broker.port(), {QStringLiteral("relaypanel/+/port")});
    if (!plant.waitConnected())
        fail("no client on the broker");

    record("interlock_ms", interlockMs, 0);
    measure("quiet", argv[1], broker.url(), plant, rounds, interlockMs, false);
    {
        const BusyCores busy;
        measure("loaded", argv[1], broker.url(), plant, rounds, interlockMs, false);
    }
    measure("held", argv[1], broker.url(), plant, rounds, interlockMs, true);
    return 0;
}
