// The plant bridge's cost:
//
//   latency COMMANDS [nodelay] [PROTOCOL]
//                           an MQTT command -> its bytes at the device,
//                           beside a click -> its bytes, for the real window
//                           and bridge in this process on a broker of its own
//                           (with nodelay: the broker sets TCP_NODELAY), the
//                           bridge speaking PROTOCOL (5 or 3.1.1, the figures
//                           then named broker_mqtt5/broker_mqtt311; auto)
//   idle PANEL SECONDS      a headless PANEL on a broker, idle: how often its
//                           threads sleep and wake, beside what the keepalive
//                           alone takes
//   failover PANEL ROUNDS   a headless PANEL on two brokers: the time from
//                           stopping the one it is on to its availability
//                           online on the other, ROUNDS times back and forth
//   memory PANEL SIM COUNT  COUNT panels, each with its simulated device, on
//                           one broker: each panel's resident memory without
//                           and with the bridge
//
// Results are "key=value" lines on stdout.

#include "bench_support.h"
#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "plant/plant_bridge.h"
#include "process_probe.h"
#include "pty_device.h"
#include "record/switching_record.h"
#include "main_window/tform1.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace bench;

namespace {

// Stamps every six-byte command as it reaches the device, on a thread of its
// own, and wakes the waiting event loop.
class DeviceStamps
{
public:
    // m_thread is declared last, so it is built after the fd, flag, mutex and vector that run()
    // uses.
    explicit DeviceStamps(int fd) : m_fd(fd), m_thread([this] { run(); }) {}
    ~DeviceStamps()
    {
        // run() checks m_stop after each poll of at most 50 ms, so the join waits no longer than
        // about that.
        m_stop = true;
        m_thread.join();
    }

    // Runs the event loop until command number n (from 1) has arrived.
    std::optional<Clock::time_point> waitFor(size_t n, int timeoutMs = 5000)
    {
        QEventLoop loop;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // n counts from 1, so it must be at least 1. The check and the registration of m_loop
            // happen under one lock, so a stamp cannot arrive unseen between them.
            if (m_stamps.size() >= n)
                return m_stamps[n - 1];
            m_loop = &loop;
            m_awaited = n;
        }
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        // The quit from run() is queued, so one posted before exec() starts still ends this loop
        // once it runs.
        loop.exec();
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_loop is cleared under the lock before the local loop is destroyed, so run() never
        // posts to a dead loop.
        m_loop = nullptr;
        if (m_stamps.size() >= n)
            return m_stamps[n - 1];
        return std::nullopt;
    }

private:
    void run()
    {
        std::string pending;
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buf[256];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            // The stamp is taken before the mutex is locked, so waiting for the lock adds nothing
            // to the measured time.
            const auto now = Clock::now();
            if (n <= 0)
                continue;
            pending.append(buf, size_t(n));
            std::lock_guard<std::mutex> lock(m_mutex);
            // Each full six bytes counts as one command, and commands in one read share its stamp.
            // For example, a 14-byte read gives two stamps and leaves 2 bytes for the next read.
            while (pending.size() >= 6) {
                pending.erase(0, 6);
                m_stamps.push_back(now);
            }
            if (m_loop && m_stamps.size() >= m_awaited)
                QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_stamps;
    QEventLoop *m_loop = nullptr;
    size_t m_awaited = 0;
    std::thread m_thread;
};

int latency(int argc, char **argv, int commands, bool noDelay, const QString &protocol)
{
    QApplication app(argc, argv);
    MosquittoBroker broker;
    if (noDelay)
        broker.addConfig(QStringLiteral("set_tcp_nodelay true"));
    if (!broker.start())
        fail("mosquitto did not start");
    PtyDevice device;
    // The resolver's Port is the pty's slave, so the window opens the pseudo-terminal whose master
    // the stamps read.
    SettingsResolver resolver({{SettingKey::Port, device.slavePath()}});
    SwitchingRecord record;
    TForm1 form(resolver, record);
    form.show();
    const auto given = [](const char *name, const QString &value) {
        return PlantSetting{QLatin1String(name), value, QStringLiteral("bench")};
    };
    // Every given setting is tagged "bench" as its source. An empty protocol becomes "auto".
    const PlantSettings settings{given("mqtt", broker.url()),
                                 given("mqtt_id", QStringLiteral("bench")),
                                 {},
                                 {},
                                 given("mqtt_discovery", QStringLiteral("on")),
                                 device.slavePath(),
                                 true,
                                 std::nullopt,
                                 given("mqtt_protocol",
                                       protocol.isEmpty() ? QStringLiteral("auto") : protocol),
                                 {}};
    const std::unique_ptr<PlantBridge> bridge = startPlantBridge(settings, form.panel(), record);
    MqttClient plant(broker.port(), {QStringLiteral("relaypanel/bench/availability")});
    // Timing starts only after "online" arrives, so the first command is not charged with the
    // connection's setup.
    if (!bridge || !plant.waitConnected()
        || !plant.waitFor("relaypanel/bench/availability", "online"))
        fail("the bridge did not come online");

    // seen runs on across both loops: clicks wait for stamps 1..commands and MQTT commands for
    // commands+1 onward. Each action must therefore yield exactly one six-byte command.
    DeviceStamps stamps(device.masterFd());
    size_t seen = 0;
    std::vector<double> clicks, mqtt;
    for (int i = 0; i < commands; ++i) {
        TButton *button = i % 2 ? form.Button4 : form.Button2;
        // t0 comes before the click, so Qt's event handling is part of the click's time.
        const auto t0 = Clock::now();
        QTest::mouseClick(button, Qt::LeftButton);
        if (const auto t = stamps.waitFor(++seen))
            clicks.push_back(msBetween(t0, *t));
        else
            fail("a click's command did not arrive");
    }
    for (int i = 0; i < commands; ++i) {
        const auto t0 = Clock::now();
        // ON and OFF alternate, so no two sets in a row ask for the same state.
        plant.publish(QStringLiteral("relaypanel/bench/channel/11/set"), i % 2 ? "OFF" : "ON");
        if (const auto t = stamps.waitFor(++seen))
            mqtt.push_back(msBetween(t0, *t));
        else
            fail("an MQTT command did not arrive");
    }
    // Only "auto" records both the click and the MQTT figures. An explicit protocol records MQTT
    // alone, for example broker_mqtt311_nodelay for "3.1.1" with nodelay.
    if (protocol.isEmpty()) {
        recordLatencies("plant_click", clicks);
        recordLatencies(noDelay ? "plant_mqtt_nodelay" : "plant_mqtt", mqtt);
    } else {
        // The protocols side by side, each under its own name.
        recordLatencies(std::string("broker_mqtt") + (protocol == QLatin1String("3.1.1") ? "311" : "5")
                            + (noDelay ? "_nodelay" : ""),
                        mqtt);
    }
    return 0;
}

// A headless panel started on its own pty and broker, as a service has it.
struct HeadlessOnBroker
{
    // device is declared before process, so the pty exists before the child is started with its
    // slave path.
    HeadlessOnBroker(const std::string &panel, const QString &brokers)
        : process(panel,
                  {"--headless", "--port", device.slavePath().toStdString(), "--mqtt",
                   brokers.toStdString(), "--mqtt-id", "bench"},
                  {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}})
    {}

    PtyDevice device;
    Child process;
};

const QString benchAvailability = QStringLiteral("relaypanel/bench/availability");

int idle(const std::string &panel, double seconds)
{
    MosquittoBroker broker;
    if (!broker.start())
        fail("mosquitto did not start");
    MqttClient plant(broker.port(), {benchAvailability});
    if (!plant.waitConnected())
        fail("no client on the broker");
    HeadlessOnBroker headless(panel, broker.url());
    if (!plant.waitFor(benchAvailability, "online", 60000))
        fail("the panel did not come online");
    sleepMs(2000); // its start-up work
    // The voluntary count is read before and after an idle span, and the difference is divided by
    // the measured wall time rather than the requested seconds.
    const ProcessCounters before = readCounters(headless.process.pid());
    const auto t0 = Clock::now();
    sleepMs(seconds * 1000.0);
    const ProcessCounters after = readCounters(headless.process.pid());
    const double wall = msBetween(t0, Clock::now()) / 1000.0;
    // Every 16 s (the 15 s keepalive, in libmosquitto's whole seconds, and
    // one more) the network thread wakes to send a PINGREQ and again for the
    // PINGRESP.
    const double keepalive = 2.0 / 16.0;
    record("broker_idle_seconds", wall, 0);
    record("broker_idle_voluntary_per_s", double(after.voluntary - before.voluntary) / wall, 3);
    record("broker_idle_keepalive_per_s", keepalive, 3);
    // The result is clamped at zero. For example, 0.5 wakes/s measured less the 0.125 estimate
    // gives 0.375.
    record("broker_idle_beyond_keepalive_per_s",
           std::max(0.0, double(after.voluntary - before.voluntary) / wall - keepalive), 3);
    record("broker_idle_cpu_ms", after.cpuExactMs - before.cpuExactMs, 1);
    return 0;
}

int failover(const std::string &panel, int rounds)
{
    // Both brokers must run first, because the panel is given both URLs, comma-separated.
    MosquittoBroker brokers[2];
    for (MosquittoBroker &b : brokers)
        if (!b.start())
            fail("mosquitto did not start");
    HeadlessOnBroker headless(panel, brokers[0].url() + QLatin1Char(',') + brokers[1].url());
    {
        // This client lives only in this block, so it is disconnected before the rounds begin.
        MqttClient first(brokers[0].port(), {benchAvailability});
        if (!first.waitConnected() || !first.waitFor(benchAvailability, "online", 60000))
            fail("the panel did not come online on the first broker");
    }
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        // Even rounds move from broker 0 to 1 and odd rounds from 1 back to 0, so each stopped
        // broker is started again a round later.
        MosquittoBroker &from = brokers[i % 2];
        MosquittoBroker &to = brokers[(i + 1) % 2];
        if (!to.start())
            fail("mosquitto did not start again");
        MqttClient next(to.port(), {benchAvailability});
        if (!next.waitConnected())
            fail("no client on the next broker");
        // Whatever arrived on subscribing is cleared, so the loop below waits for an "online"
        // received after this point.
        next.clear();
        const auto t0 = Clock::now();
        from.stop();
        // The retained "offline" of a clean stop may come first: online is
        // the panel's own.
        const auto deadline = t0 + std::chrono::seconds(60);
        // A 1 ms poll bounds the resolution. The time covers the panel noticing the loss and
        // connecting to the other broker.
        while (next.last(benchAvailability) != "online") {
            if (Clock::now() > deadline)
                fail("the panel did not come online on the next broker");
            sleepMs(1);
        }
        ms.push_back(msBetween(t0, Clock::now()));
    }
    recordLatencies("broker_failover", ms);
    return 0;
}

// The median and the largest of the panels' resident memory, in MiB.
std::pair<double, double> panelsMemory(const std::string &panel,
                                       const std::vector<std::string> &links,
                                       const QString &brokerUrl, quint16 port)
{
    // An empty brokerUrl is the pass without the bridge: no plant client and no --mqtt arguments,
    // and port goes unused.
    std::unique_ptr<MqttClient> plant;
    if (!brokerUrl.isEmpty()) {
        plant = std::make_unique<MqttClient>(port, QStringList{"relaypanel/+/availability"});
        if (!plant->waitConnected())
            fail("no client on the broker");
    }
    std::vector<std::unique_ptr<Child>> panels;
    for (size_t i = 0; i < links.size(); ++i) {
        std::vector<std::string> args{"--port", links[i]};
        if (!brokerUrl.isEmpty())
            args.insert(args.end(), {"--mqtt", brokerUrl.toStdString(), "--mqtt-id",
                                     "bench" + std::to_string(i)});
        // All panels are started before any is waited on, so they start side by side.
        panels.push_back(std::make_unique<Child>(panel, args));
    }
    for (size_t i = 0; i < links.size(); ++i) {
        // The link is resolved to its target, which is the path passed to hasOpen.
        const std::string device =
            QFileInfo(QString::fromStdString(links[i])).canonicalFilePath().toStdString();
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!process_probe::hasOpen(panels[i]->pid(), device)) {
            if (Clock::now() > deadline)
                fail("a panel did not open its device");
            sleepMs(50);
        }
        // Panel i runs with mqtt id "bench<i>", so its availability topic carries that id.
        if (plant
            && !plant->waitFor(QStringLiteral("relaypanel/bench%1/availability").arg(i), "online",
                               60000))
            fail("a panel did not come online");
    }
    // Settled: the first paints, the simulators' first reports.
    sleepMs(4000);
    std::vector<double> mib;
    for (const auto &p : panels)
        mib.push_back(double(process_probe::residentKiB(p->pid())) / 1024.0);
    for (const auto &p : panels)
        p->stop();
    // The 50th and 100th percentiles give the median and the largest value.
    return {percentile(mib, 50), percentile(mib, 100)};
}

int memory(const std::string &panel, const std::string &sim, int count)
{
    // The simulators' links are created in this directory as device0, device1 and so on.
    QTemporaryDir dir;
    std::vector<std::unique_ptr<Child>> sims;
    std::vector<std::string> links;
    for (int i = 0; i < count; ++i) {
        links.push_back(dir.filePath(QStringLiteral("device%1").arg(i)).toStdString());
        sims.push_back(
            std::make_unique<Child>(sim, std::vector<std::string>{"--link", links.back()}));
    }
    for (const std::string &link : links) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        // Each simulator has 20 s to create its link before the run fails.
        while (!QFileInfo::exists(QString::fromStdString(link))) {
            if (Clock::now() > deadline)
                fail("a simulator did not start");
            sleepMs(20);
        }
    }
    MosquittoBroker broker;
    if (!broker.start())
        fail("mosquitto did not start");
    // The same simulators serve both passes. The first pass stops its panels before the second
    // starts its own.
    const auto [withoutMedian, withoutMax] = panelsMemory(panel, links, QString(), 0);
    const auto [withMedian, withMax] = panelsMemory(panel, links, broker.url(), broker.port());
    record("plant_panels", count, 0);
    record("plant_rss_without_mib", withoutMedian, 1);
    record("plant_rss_without_max_mib", withoutMax, 1);
    record("plant_rss_with_mib", withMedian, 1);
    record("plant_rss_with_max_mib", withMax, 1);
    // The extra memory is the difference of the two medians, not of the maxima.
    record("plant_rss_extra_mib", withMedian - withoutMedian, 1);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "latency") {
        // nodelay is recognised only as the third argument and moves PROTOCOL one place along, so
        // "latency 500 nodelay 3.1.1" reads the protocol from argv[4].
        const bool noDelay = argc > 3 && std::string(argv[3]) == "nodelay";
        const int protocolAt = noDelay ? 4 : 3;
        const QString protocol = argc > protocolAt ? QString::fromLocal8Bit(argv[protocolAt])
                                                   : QString();
        // COMMANDS defaults to 1000. A protocol other than "5" or "3.1.1" becomes empty, which
        // means "auto" and the plant_ figures.
        return latency(argc, argv, argc > 2 ? std::atoi(argv[2]) : 1000, noDelay,
                       protocol == QLatin1String("5") || protocol == QLatin1String("3.1.1")
                           ? protocol
                           : QString());
    }
    // The other modes need their first two arguments, and only memory has a default, COUNT = 20.
    // Each builds a QCoreApplication, since none opens a window.
    if (what == "idle" && argc > 3) {
        QCoreApplication app(argc, argv);
        return idle(argv[2], std::atof(argv[3]));
    }
    if (what == "failover" && argc > 3) {
        QCoreApplication app(argc, argv);
        return failover(argv[2], std::atoi(argv[3]));
    }
    if (what == "memory" && argc > 3) {
        QCoreApplication app(argc, argv);
        return memory(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 20);
    }
    std::fprintf(stderr, "usage: relaypanel-bench-plant latency [COMMANDS [nodelay] [PROTOCOL]]\n"
                         "       relaypanel-bench-plant memory PANEL SIM [COUNT]\n"
                         "       relaypanel-bench-plant idle PANEL SECONDS\n"
                         "       relaypanel-bench-plant failover PANEL ROUNDS\n");
    return 2;
}
