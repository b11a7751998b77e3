// The built panel, headless as a service runs it, on Debian's own RabbitMQ:
// a broker that speaks MQTT 3.1.1 only, closes a connection that asks for 5
// without a word, hands retained messages only to exact-topic subscriptions
// and sends a client its own messages back.

#include "mqtt_client.h"
#include "panel_process.h"
#include "rabbitmq_broker.h"
#include "vocabulary/record_lines.h"
#include "vocabulary/wire.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <signal.h>

namespace {

bool retainedIs(quint16 port, const QString &topic, const QByteArray &payload)
{
    const QList<MqttClient::Message> retained = retainedMessages(port, topic);
    return retained.size() == 1 && retained.constFirst().payload == payload;
}

} // namespace

class TestPlantOnRabbitMq : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_broker = std::make_unique<RabbitMqBroker>();
        QVERIFY2(m_broker->start(), qPrintable(m_broker->log()));
    }
    void cleanupTestCase() { m_broker.reset(); }

    // auto: MQTT 5 refused, 3.1.1 at once; then all that the plant relies
    // on, from online to offline.
    void aServiceOnAThreeOneOneBroker()
    {
        QTemporaryDir dir;
        const QString recordPath = dir.filePath(QStringLiteral("record.log"));
        const quint16 port = m_broker->port();
        const QString base = QStringLiteral("relaypanel/rmq1/");
        MqttClient plant(port, {base + QStringLiteral("#")});
        QVERIFY(plant.waitConnected());
        // Left on the broker before the panel came.
        QVERIFY(plant.publish(base + QStringLiteral("channel/11/set"), "ON", true));
        QTRY_VERIFY_WITH_TIMEOUT(retainedIs(port, base + QStringLiteral("channel/11/set"), "ON"),
                                 10000);

        PanelProcess panel(m_broker->url(), QStringLiteral("rmq1"),
                           {"--headless", "--no-bus", "--log", recordPath});
        QVERIFY(plant.waitFor(base + QStringLiteral("availability"), "online", 20000));
        QTRY_VERIFY_WITH_TIMEOUT(retainedIs(port, base + QStringLiteral("availability"), "online"),
                                 10000);
        QVERIFY(panel.waitForStderr(QStringLiteral("connected to %1 (MQTT 3.1.1) as rmq1")
                                        .arg(m_broker->url())));
        QTRY_VERIFY_WITH_TIMEOUT(
            !retainedMessages(port, QStringLiteral("homeassistant/switch/rmq1_11/config"))
                 .isEmpty(),
            10000);

        // A live command switches the wire; the retained one never did.
        QVERIFY(plant.publish(base + QStringLiteral("channel/10/set"), "ON"));
        QCOMPARE(panel.device.readAtLeast(6), wire::channel10.on);
        QVERIFY(plant.waitFor(base + QStringLiteral("channel/10"), "ON"));
        // A report changes the state topic.
        panel.device.write(wire::reportOn);
        QCOMPARE(panel.device.readAtLeast(12), wire::followOn);
        QVERIFY(plant.waitFor(base + QStringLiteral("channel/12"), "ON"));

        ::kill(pid_t(panel.process.processId()), SIGTERM);
        QVERIFY(plant.waitFor(base + QStringLiteral("availability"), "offline"));
        QVERIFY(panel.process.waitForFinished(10000));
        QCOMPARE(panel.process.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(retainedIs(port, base + QStringLiteral("availability"),
                                            "offline"),
                                 10000);

        const QList<record::Line> lines = record::read(recordPath);
        // The live command and the follower's two: the retained command
        // was never acted on.
        QCOMPARE(record::of(lines, QStringLiteral("send")).size(), 3);
        QCOMPARE(record::of(lines, QStringLiteral("mqtt")).filter(QStringLiteral("connected ")),
                 QStringList{QStringLiteral("connected %1 (MQTT 3.1.1)").arg(m_broker->url())});
    }

    // Told to speak 5 only, the panel says why it cannot, and works on
    // without its bridge.
    void onlyFiveWhereThereIsNone()
    {
        const QString base = QStringLiteral("relaypanel/rmq5/");
        MqttClient plant(m_broker->port(), {base + QStringLiteral("#")});
        QVERIFY(plant.waitConnected());
        PanelProcess panel(m_broker->url(), QStringLiteral("rmq5"),
                           {"--headless", "--no-bus", "--mqtt-protocol", "5"});
        QVERIFY(panel.waitForStderr(QStringLiteral("it does not speak MQTT 5, and "
                                                   "mqtt_protocol=5 allows no other")));
        QVERIFY(panel.stderrText().contains(m_broker->url()));
        panel.device.write(wire::reportOn);
        QCOMPARE(panel.device.readAtLeast(12), wire::followOn);
        QVERIFY(!plant.waitFor(base + QStringLiteral("availability"), "online", 500));
    }

private:
    std::unique_ptr<RabbitMqBroker> m_broker;
};

QTEST_GUILESS_MAIN(TestPlantOnRabbitMq)
#include "tst_plant_on_rabbitmq.moc"
