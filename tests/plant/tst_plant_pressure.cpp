// The built panel, headless as a service runs it, under pressure from the
// plant's broker: commands that arrive in one TCP segment with a grab among
// them, and a flood at full speed while the device reports, the service
// manager watches and a signal comes at the end.

#include "arriving_commands.h"
#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "notify_listener.h"
#include "panel_process.h"
#include "process_probe.h"
#include "raw_mqtt_client.h"
#include "vocabulary/record_lines.h"
#include "vocabulary/wire.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

// What reaches the device, read as a device does, so that the line never
// backs up.
class WireLog : public ArrivingCommands
{
public:
    using ArrivingCommands::ArrivingCommands;

    // Takes what comes until condition holds or timeoutMs have passed.
    bool takeUntil(const std::function<bool()> &condition, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            take(5);
        }
        return true;
    }
    void takeFor(int ms)
    {
        takeUntil([] { return false; }, ms);
    }
};

// How many commands the record's send lines say went out: command (for
// cause, when one is given), or with command empty every command whose
// first five bytes are prefix ("i0110": channel 10's). A line that sums a
// flood up stands for as many as it counts.
qint64 sentOut(const QList<record::Line> &lines, const QByteArray &command, const QString &cause = {},
               const QByteArray &prefix = {})
{
    QString sent = QString::fromLatin1(command.isEmpty() ? prefix : command + ' ');
    if (!cause.isEmpty())
        sent += QLatin1Char('(') + cause + QLatin1Char(')');
    qint64 n = 0;
    for (const QString &detail : record::of(lines, QStringLiteral("send"))) {
        if (detail.startsWith(sent) && !detail.contains(QLatin1String(" not sent")))
            n += record::commandsSentIn(detail);
    }
    return n;
}

} // namespace

class TestPlantPressure : public QObject
{
    Q_OBJECT
private slots:
    // ON, and half a second later OFF with a GRAB in the same TCP segment:
    // whatever the record says was sent is on the wire, and the plant's view
    // of channel 11 is the device's.
    void aGrabInABurstLosesNoCommand()
    {
        QTemporaryDir dir;
        const QString recordPath = dir.filePath(QStringLiteral("record.log"));
        MosquittoBroker broker;
        QVERIFY(broker.start());
        const QString base = QStringLiteral("relaypanel/burst1/");
        const QString channel11Set = base + QStringLiteral("channel/11/set");
        MqttClient plant(broker.port(), {base + QStringLiteral("availability")});
        QVERIFY(plant.waitConnected());
        PanelProcess panel(broker.url(), QStringLiteral("burst1"),
                           {"--headless", "--no-bus", "--log", recordPath});
        QVERIFY(plant.waitFor(base + QStringLiteral("availability"), "online"));
        RawMqttClient raw(broker.port());
        QVERIFY(raw.connectToBroker());
        QElapsedTimer clock;
        clock.start();
        WireLog wire(panel.device, clock);
        const auto grabsByPlant = [&] {
            return record::of(record::read(recordPath), QStringLiteral("grab"))
                .filter(QStringLiteral("(mqtt ") + base + QStringLiteral("port/set)"))
                .size();
        };

        const int rounds = 6;
        for (int round = 0; round < rounds; ++round) {
            QVERIFY(raw.writeBurst({RawMqttClient::publishPacket(channel11Set, "ON")}));
            wire.takeFor(500);
            QVERIFY(raw.writeBurst(
                {RawMqttClient::publishPacket(channel11Set, "OFF"),
                 RawMqttClient::publishPacket(base + QStringLiteral("port/set"), "GRAB")}));
            QVERIFY(wire.takeUntil([&] { return grabsByPlant() == round + 1; }, 5000));
        }
        wire.takeFor(500);

        const QList<record::Line> lines = record::read(recordPath);
        const qint64 recordedOff = sentOut(lines, wire::channel11.off,
                                        QStringLiteral("mqtt ") + channel11Set);
        const QList<QByteArray> onWire = wire::channel11.in(wire.commands());
        const int wiredOff = int(onWire.count(wire::channel11.off));
        QVERIFY2(wiredOff == recordedOff,
                 qPrintable(QStringLiteral("the record says %1 x i01110 sent, the device got %2")
                                .arg(recordedOff)
                                .arg(wiredOff)));
        QCOMPARE(recordedOff, rounds);
        QVERIFY(!onWire.isEmpty());
        QCOMPARE(onWire.constLast(), wire::channel11.off);
        QByteArray retained;
        for (const MqttClient::Message &m :
             retainedMessages(broker.port(), base + QStringLiteral("channel/11")))
            retained = m.payload;
        QCOMPARE(retained, QByteArray("OFF"));
    }

    // Fifteen seconds of ON, OFF, junk and empty payloads at full speed on
    // one command topic, while the device reports every quarter second. The
    // panel keeps the service manager's watchdog, follows the reports, stays
    // within a few MiB of idle, sums the refusals up, sends what its record
    // says it sent, takes a command at once afterwards and ends on the first
    // SIGTERM.
    void aFloodHoldsNothingUp()
    {
        QTemporaryDir dir;
        const QString recordPath = dir.filePath(QStringLiteral("record.log"));
        MosquittoBroker broker;
        QVERIFY(broker.start());
        const QString base = QStringLiteral("relaypanel/flood1/");
        NotifyListener manager;
        QVERIFY(manager.isValid());
        QProcessEnvironment service;
        service.insert(QStringLiteral("NOTIFY_SOCKET"), manager.path());
        service.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("4000000"));
        MqttClient plant(broker.port(), {base + QStringLiteral("availability")});
        QVERIFY(plant.waitConnected());
        PanelProcess panel(broker.url(), QStringLiteral("flood1"),
                           {"--headless", "--no-bus", "--log", recordPath}, service);
        QVERIFY(!manager.waitFor("READY", "1", 10000).isEmpty());
        QVERIFY(plant.waitFor(base + QStringLiteral("availability"), "online"));
        RawMqttClient raw(broker.port());
        QVERIFY(raw.connectToBroker());
        const pid_t pid = pid_t(panel.process.processId());

        QElapsedTimer clock;
        clock.start();
        WireLog wire(panel.device, clock);
        QList<qint64> pings{clock.elapsed()};
        int pingsSeen = manager.count("WATCHDOG=1");
        const auto watch = [&] {
            const int now = manager.count("WATCHDOG=1");
            for (; pingsSeen < now; ++pingsSeen)
                pings.append(clock.elapsed());
        };
        const long idleKiB = process_probe::residentKiB(pid);
        long maxKiB = idleKiB;

        const int floodMs = 15000;
        const int reportEveryMs = 250;
        struct Report
        {
            qint64 ms;
            bool on;
        };
        QList<Report> reports;
        raw.startFlood(base + QStringLiteral("channel/10/set"), {"ON", "OFF", "TOGGLE", ""},
                       floodMs);
        const qint64 floodStart = clock.elapsed();
        qint64 lastSample = floodStart;
        while (clock.elapsed() - floodStart < floodMs) {
            if (clock.elapsed() - floodStart >= reportEveryMs * (reports.size() + 1)) {
                const bool on = reports.size() % 2 == 0;
                reports.append({clock.elapsed(), on});
                panel.device.write(on ? wire::reportOn : wire::reportOff);
            }
            if (clock.elapsed() - lastSample >= 100) {
                lastSample = clock.elapsed();
                maxKiB = std::max(maxKiB, process_probe::residentKiB(pid));
            }
            wire.take(5);
            watch();
        }
        const qint64 published = raw.finishFlood();
        const qint64 floodEnd = clock.elapsed();
        wire.takeUntil([&] { return watch(), false; }, 1500);

        // A command after the flood: channel 11 the other way from where
        // the follower left it.
        const bool lastOn = reports.constLast().on;
        const QByteArray expected = lastOn ? wire::channel11.off : wire::channel11.on;
        const qsizetype before = wire.arrivals.size();
        const qint64 publishedAt = clock.elapsed();
        QVERIFY(raw.writeBurst({RawMqttClient::publishPacket(
            base + QStringLiteral("channel/11/set"), lastOn ? "OFF" : "ON")}));
        const bool commandArrived = wire.takeUntil(
            [&] {
                watch();
                return std::any_of(
                    wire.arrivals.cbegin() + before, wire.arrivals.cend(),
                    [&](const WireLog::Arrival &a) { return a.command == expected; });
            },
            5000);
        const qint64 commandMs = clock.elapsed() - publishedAt;
        watch();
        pings.append(clock.elapsed()); // the gap up to now counts too
        qint64 longestGap = 0;
        for (qsizetype i = 1; i < pings.size(); ++i)
            longestGap = std::max(longestGap, pings[i] - pings[i - 1]);

        const qint64 termAt = clock.elapsed();
        panel.process.terminate();
        const bool ended = panel.process.waitForFinished(5000);
        const qint64 termMs = clock.elapsed() - termAt;
        wire.takeFor(200);

        // Each report's answer is the follower's pair: channel 11 as channel
        // 12, channel 10 the opposite, one right after the other.
        const QList<WireLog::Arrival> &a = wire.arrivals;
        int followed = 0;
        qsizetype from = 0;
        for (const Report &r : std::as_const(reports)) {
            const QByteArray first = r.on ? wire::channel11.on : wire::channel11.off;
            const QByteArray second = r.on ? wire::channel10.off : wire::channel10.on;
            for (qsizetype i = from; i + 1 < a.size() && a[i].ms <= r.ms + 1500; ++i) {
                if (a[i].ms >= r.ms && a[i].command == first && a[i + 1].command == second) {
                    ++followed;
                    from = i + 2;
                    break;
                }
            }
        }

        // The panel acts on what it can take, and each command it acts on
        // has its send line; everything else it says about the flood is
        // summed up.
        const QList<record::Line> lines = record::read(recordPath);
        const QStringList sends = record::of(lines, QStringLiteral("send"));
        qint64 actedOn = 0;
        for (const QString &send :
             sends.filter(QStringLiteral("(mqtt ") + base + QStringLiteral("channel/10/set)")))
            actedOn += record::commandsSentIn(send);
        const QList<QByteArray> onWire10 = wire::channel10.in(wire.commands());
        const double seconds = double(floodEnd - floodStart) / 1000.0;
        qInfo("flood: %lld messages published in %.1f s; the panel acted on %lld (%.0f/s); "
              "%lld record lines, %lld of them other than sends; longest watchdog gap %lld ms; "
              "resident %ld KiB idle, %ld KiB at most; %d of %lld reports followed; the command "
              "after it on the wire in %lld ms; SIGTERM took %lld ms",
              published, seconds, actedOn, double(actedOn) / seconds, qint64(lines.size()),
              qint64(lines.size() - sends.size()), longestGap, idleKiB, maxKiB, followed,
              qint64(reports.size()), commandMs, termMs);

        QVERIFY(published > 0);
        QVERIFY2(longestGap <= 3000, qPrintable(QString::number(longestGap)));
        QVERIFY2(followed * 10 >= reports.size() * 8,
                 qPrintable(QStringLiteral("%1 of %2").arg(followed).arg(reports.size())));
        if (process_probe::residentMemoryIsMeaningful) {
            QVERIFY2(maxKiB <= 100 * 1024, qPrintable(QString::number(maxKiB)));
            QVERIFY2(
                maxKiB - idleKiB <= 8 * 1024,
                qPrintable(QStringLiteral("%1 KiB idle, %2 KiB at most").arg(idleKiB).arg(maxKiB)));
        }
        QVERIFY2(lines.size() <= 20000, qPrintable(QString::number(lines.size())));
        QVERIFY(actedOn > 0);
        // Every command on channel 10 is accounted for, one by one or summed.
        QCOMPARE(qint64(onWire10.size()), sentOut(lines, {}, {}, wire::channel10.on.left(5)));
        QVERIFY(commandArrived);
        QVERIFY(ended);
        QCOMPARE(panel.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(panel.process.exitCode(), 0);
        QCOMPARE(lines.constLast().event, QStringLiteral("exit"));
    }
};

QTEST_GUILESS_MAIN(TestPlantPressure)
#include "tst_plant_pressure.moc"
