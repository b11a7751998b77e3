// The safety rules seen from the plant's broker: the lockout and the limit
// on commands from afar, for the channels and the port, and the interlock's
// wait on the line, against the built panel and a real broker.

#include "command_stamps.h"
#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "panel_process.h"
#include "raw_mqtt_client.h"
#include "vocabulary/record_lines.h"
#include "vocabulary/wire.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

class TestPlantSafety : public QObject
{
    Q_OBJECT
private slots:
    void commandsFromAfarAreRuled_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("remoteTopic");
        QTest::addColumn<int>("accepted"); // of a burst of ten ON/OFF on channel 11
        QTest::addColumn<QByteArray>("errorSays");
        QTest::newRow("remote=off")
            << QStringList{"--remote", "off"} << QByteArray("off") << 0 << QByteArray("remote=off");
        QTest::newRow("remote_per_second=3")
            << QStringList{"--remote-per-second", "3"} << QByteArray("on") << 3
            << QByteArray("remote_per_second");
    }
    void commandsFromAfarAreRuled()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, remoteTopic);
        QFETCH(int, accepted);
        QFETCH(QByteArray, errorSays);
        QTemporaryDir dir;
        const QString recordPath = dir.filePath(QStringLiteral("record.log"));
        MosquittoBroker broker;
        QVERIFY(broker.start());
        const QString base = QStringLiteral("relaypanel/safe1/");
        MqttClient plant(broker.port(), {base + QStringLiteral("#")});
        QVERIFY(plant.waitConnected());
        PanelProcess panel(broker.url(), QStringLiteral("safe1"),
                           QStringList{"--log", recordPath} + arguments);
        QVERIFY(plant.waitFor(base + QStringLiteral("remote"), remoteTopic));
        QVERIFY(plant.waitFor(base + QStringLiteral("port"), "open"));

        const QString topic = base + QStringLiteral("channel/11/set");
        for (int i = 0; i < 10; ++i)
            QVERIFY(plant.publish(topic, i % 2 ? "OFF" : "ON"));
        // A flood of refusals is summed up, one line a second: count what
        // the lines stand for.
        const auto refusals = [&] {
            qint64 n = 0;
            for (const MqttClient::Message &m : plant.messages())
                if (m.topic == base + QStringLiteral("error") && m.payload.contains(errorSays))
                    n += record::commandsRefusedIn(QString::fromUtf8(m.payload));
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(refusals(), qint64(10 - accepted), 10000);
        const QList<QByteArray> wired = wire::commands(panel.device.readUntilQuiet(300));
        QCOMPARE(wire::channel11.in(wired), wired);
        QVERIFY(wired.size() <= accepted);
        QCOMPARE(wired.isEmpty(), accepted == 0);

        // An accepted command that a later one replaced before the panel
        // took it is not sent; the record says so too.
        const auto record = [&] { return record::read(recordPath); };
        QTRY_COMPARE(record::refusedOn(record(), topic, QString::fromLatin1(errorSays)),
                     qint64(10 - accepted));
        QTRY_COMPARE(record::refusedOn(record(), topic), qint64(10 - wired.size()));
        QCOMPARE(record::of(record(), QStringLiteral("send")).size(), wired.size());
    }

    // GRAB and RELEASE count against the limit as a channel of their own:
    // of ten in one TCP segment, no more than the limit are acted on, and
    // the record accounts for every other one.
    void portCommandsCountAgainstTheLimit()
    {
        QTemporaryDir dir;
        const QString recordPath = dir.filePath(QStringLiteral("record.log"));
        MosquittoBroker broker;
        QVERIFY(broker.start());
        const QString base = QStringLiteral("relaypanel/safe2/");
        const QString portSet = base + QStringLiteral("port/set");
        MqttClient plant(broker.port(), {base + QStringLiteral("port")});
        QVERIFY(plant.waitConnected());
        PanelProcess panel(broker.url(), QStringLiteral("safe2"),
                           {"--log", recordPath, "--remote-per-second", "2"});
        QVERIFY(plant.waitFor(base + QStringLiteral("port"), "open"));
        RawMqttClient raw(broker.port());
        QVERIFY(raw.connectToBroker());

        QList<QByteArray> burst;
        for (int i = 0; i < 10; ++i)
            burst << RawMqttClient::publishPacket(portSet, i % 2 ? "GRAB" : "RELEASE");
        QVERIFY(raw.writeBurst(burst));

        const QString byPlant = QStringLiteral("(mqtt %1)").arg(portSet);
        const auto acted = [&] {
            const QList<record::Line> lines = record::read(recordPath);
            return record::of(lines, QStringLiteral("grab")).filter(byPlant).size()
                   + record::of(lines, QStringLiteral("release")).filter(byPlant).size();
        };
        QTRY_COMPARE_WITH_TIMEOUT(acted() + record::refusedOn(record::read(recordPath), portSet),
                                  qint64(10), 10000);
        QVERIFY2(acted() >= 1 && acted() <= 2, qPrintable(QString::number(acted())));
        QVERIFY(record::refusedOn(record::read(recordPath), portSet,
                                  QStringLiteral("remote_per_second"))
                >= 8);
    }

    // Break before make counted on the line: every ON reaches the device at
    // least interlock_ms after the other channel's OFF reached it, also
    // when the device holds the line back while the OFF is on its way.
    void interlockCountsFromTheLine()
    {
        const int interlockMs = 100;
        MosquittoBroker broker;
        QVERIFY(broker.start());
        const QString base = QStringLiteral("relaypanel/lock1/");
        MqttClient dashboard(broker.port(), {base + QStringLiteral("port")});
        QVERIFY(dashboard.waitConnected());
        PanelProcess panel(broker.url(), QStringLiteral("lock1"),
                           {QStringLiteral("--headless"), QStringLiteral("--interlock-ms"),
                            QString::number(interlockMs)});
        QVERIFY(dashboard.waitFor(base + QStringLiteral("port"), "open"));
        const CommandStamps stamps(panel.device.masterFd());

        // Eight alternations: each ON needs the other channel's OFF first.
        for (int round = 0; round < 8; ++round) {
            const unsigned channel = round % 2 ? 10 : 11;
            const bool heldBack = round % 4 >= 2;
            if (heldBack)
                panel.device.holdProgramOutput(true);
            QVERIFY(dashboard.publish(base + QStringLiteral("channel/%1/set").arg(channel), "ON"));
            if (heldBack) {
                QTest::qWait(60);
                panel.device.holdProgramOutput(false);
            }
            QVERIFY2(stamps.waitForCount(2 * (round + 1)),
                     qPrintable(QStringLiteral("round %1").arg(round)));
        }

        // A pseudo-terminal hands the bytes to the device's side through a
        // kernel work queue, which a busy machine runs late now and then (up
        // to 18 ms measured here during a build, with real-time writer and
        // reader): a single gap may seem that much shorter than the panel
        // made it. The median is held to the floor itself.
        constexpr double deliveryJitterMs = 20;
        const QList<CommandStamps::Arrival> arrivals = stamps.arrivals();
        QCOMPARE(arrivals.size(), 16);
        QList<double> gaps;
        for (qsizetype i = 0; i < arrivals.size(); i += 2) {
            const CommandStamps::Arrival &off = arrivals[i];
            const CommandStamps::Arrival &on = arrivals[i + 1];
            const bool for11 = i % 4 == 0;
            QCOMPARE(off.command, for11 ? wire::channel10.off : wire::channel11.off);
            QCOMPARE(on.command, for11 ? wire::channel11.on : wire::channel10.on);
            gaps << on.ms - off.ms;
            QVERIFY2(gaps.constLast() >= interlockMs - deliveryJitterMs,
                     qPrintable(QStringLiteral("round %1: the ON %2 ms after the OFF")
                                    .arg(i / 2)
                                    .arg(gaps.constLast(), 0, 'f', 2)));
        }
        std::sort(gaps.begin(), gaps.end());
        const double median = (gaps[3] + gaps[4]) / 2;
        QVERIFY2(median >= interlockMs, qPrintable(QStringLiteral("median %1 ms").arg(median)));
    }
};

QTEST_MAIN(TestPlantSafety)
#include "tst_plant_safety.moc"
