// The safety rules seen from the plant's broker: the lockout and the limit
// on commands from afar, against the built panel and a real broker.

#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "panel_process.h"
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

        for (int i = 0; i < 10; ++i)
            QVERIFY(plant.publish(base + QStringLiteral("channel/11/set"), i % 2 ? "OFF" : "ON"));
        const auto refusals = [&] {
            int n = 0;
            for (const MqttClient::Message &m : plant.messages())
                n += m.topic == base + QStringLiteral("error") && m.payload.contains(errorSays);
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(refusals(), 10 - accepted, 10000);
        const QByteArray wire = panel.device.readUntilQuiet(300);
        QCOMPARE(wire.size(), 6 * accepted);

        QFile record(recordPath);
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(record.readAll());
        QCOMPARE(text.count(QStringLiteral(" rule refused switch 11 ")), 10 - accepted);
        QVERIFY(text.contains(QStringLiteral("(mqtt ") + base + QStringLiteral("channel/11/set)")));
    }
};

QTEST_MAIN(TestPlantSafety)
#include "tst_plant_safety.moc"
