// The safety rules seen from the plant's broker: the lockout and the limit
// on commands from afar, for the channels and the port, against the built
// panel and a real broker.

#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "panel_process.h"
#include "raw_mqtt_client.h"
#include "vocabulary/record_lines.h"
#include "vocabulary/wire.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
};

QTEST_MAIN(TestPlantSafety)
#include "tst_plant_safety.moc"
