// The built panel on a real broker: what the plant sees when it ends, TLS
// with a password and an ACL, and Home Assistant's discovery.

#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "panel_process.h"
#include "test_ca.h"
#include "vocabulary/wire.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

namespace {

bool writeSecret(const QString &path, const QByteArray &content, QFile::Permissions mode)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size()
           && f.setPermissions(mode);
}

const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

class TestPlantPanel : public QObject
{
    Q_OBJECT
private slots:
    void theEndIsSeenOnTheBroker_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QByteArray>("lastRecordFragment"); // empty: none expected
        QTest::newRow("killed") << int(SIGKILL) << QByteArray();
        QTest::newRow("terminated") << int(SIGTERM) << QByteArray("exit SIGTERM");
    }
    void theEndIsSeenOnTheBroker()
    {
        QFETCH(int, signalNumber);
        QFETCH(QByteArray, lastRecordFragment);
        MosquittoBroker broker;
        QVERIFY(broker.start());
        MqttClient plant(broker.port(), {QStringLiteral("relaypanel/end1/#")});
        QVERIFY(plant.waitConnected());
        PanelProcess panel(broker.url(), QStringLiteral("end1"));
        QVERIFY(plant.waitFor(QStringLiteral("relaypanel/end1/availability"), "online"));

        ::kill(pid_t(panel.process.processId()), signalNumber);
        QVERIFY(plant.waitFor(QStringLiteral("relaypanel/end1/availability"), "offline", 5000));
        if (!lastRecordFragment.isEmpty())
            QVERIFY(plant.waitForContaining(QStringLiteral("relaypanel/end1/record"),
                                            lastRecordFragment));
        bool offlineRetained = false;
        for (const MqttClient::Message &m :
             retainedMessages(broker.port(), QStringLiteral("relaypanel/end1/availability")))
            offlineRetained = m.payload == "offline";
        QVERIFY(offlineRetained);
    }

    void tlsWithPasswordAndAcl()
    {
        QTemporaryDir certs;
        TestCa ca;
        QVERIFY(makeTestCa(certs.path(), &ca));
        MosquittoBroker broker;
        broker.useTls({ca.caFile, ca.certFile, ca.keyFile});
        broker.requirePasswords(
            {{"tls1", "pw-tls1"}, {"plant", "pw-plant"}},
            {"user plant", "topic readwrite #", "", "pattern readwrite relaypanel/%u/#"});
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        const MqttClient::Login plantLogin{"plant", "pw-plant", ca.caFile};
        MqttClient plant(broker.port(), {QStringLiteral("relaypanel/#")}, plantLogin);
        QVERIFY(plant.waitConnected());

        const QString goodPassword = certs.filePath("good.pw");
        QVERIFY(writeSecret(goodPassword, "pw-tls1\n", ownerOnly));
        PanelProcess panel(broker.url(), QStringLiteral("tls1"),
                           {"--mqtt-ca", ca.caFile, "--mqtt-password-file", goodPassword});
        QVERIFY(plant.waitFor(QStringLiteral("relaypanel/tls1/availability"), "online"));
        QVERIFY(plant.publish(QStringLiteral("relaypanel/tls1/channel/11/set"), "ON"));
        QCOMPARE(panel.device.readAtLeast(6), wire::channel11.on);
        QVERIFY(plant.waitFor(QStringLiteral("relaypanel/tls1/channel/11"), "ON"));

        // A CA that did not sign the broker's certificate: never connected.
        PanelProcess untrusting(broker.url(), QStringLiteral("tls2"),
                                {"--mqtt-ca", ca.otherCaFile});
        QVERIFY(untrusting.waitForStderr(QStringLiteral("untrusted certificate")));
        QVERIFY(untrusting.stderrText().contains(broker.url()));

        // A password file others may read: refused and named; the panel
        // runs on without its bridge.
        const QString openPassword = certs.filePath("open.pw");
        QVERIFY(writeSecret(openPassword, "pw-tls1\n",
                            ownerOnly | QFile::ReadGroup | QFile::ReadOther));
        PanelProcess careless(broker.url(), QStringLiteral("tls3"),
                              {"--mqtt-ca", ca.caFile, "--mqtt-password-file", openPassword});
        QVERIFY(careless.waitForStderr(openPassword));
        QVERIFY(!careless.stderrText().contains(QLatin1String("pw-tls1")));
        careless.device.write(wire::reportOn);
        QCOMPARE(careless.device.readAtLeast(12), wire::followOn);

        for (const MqttClient::Message &m : plant.messages())
            QVERIFY2(!m.topic.startsWith(QLatin1String("relaypanel/tls2"))
                         && !m.topic.startsWith(QLatin1String("relaypanel/tls3")),
                     qPrintable(m.topic));
    }

    void homeAssistantFindsThePanel()
    {
        MosquittoBroker broker;
        QVERIFY(broker.start());
        MqttClient homeAssistant(broker.port(), {QStringLiteral("homeassistant/#"),
                                                 QStringLiteral("relaypanel/+/availability")});
        QVERIFY(homeAssistant.waitConnected());
        PanelProcess panel(broker.url(), QStringLiteral("ha1"));
        PanelProcess quiet(broker.url(), QStringLiteral("ha2"), {"--mqtt-discovery", "off"});
        QVERIFY(homeAssistant.waitFor(QStringLiteral("relaypanel/ha1/availability"), "online"));
        QVERIFY(homeAssistant.waitFor(QStringLiteral("relaypanel/ha2/availability"), "online"));

        QHash<QString, QJsonObject> configs;
        for (const MqttClient::Message &m :
             retainedMessages(broker.port(), QStringLiteral("homeassistant/#")))
            configs.insert(m.topic, QJsonDocument::fromJson(m.payload).object());
        const QStringList expected{"homeassistant/switch/ha1_11/config",
                                   "homeassistant/switch/ha1_10/config",
                                   "homeassistant/binary_sensor/ha1_12/config"};
        QCOMPARE(QStringList(configs.keys()).size(), expected.size());
        for (const QString &topic : expected) {
            const QJsonObject c = configs.value(topic);
            const bool isSwitch = topic.contains(QLatin1String("/switch/"));
            const QString channel = topic.section(QLatin1Char('/'), 2, 2)
                                        .section(QLatin1Char('_'), -1);
            QCOMPARE(c.value("unique_id").toString(), "ha1_" + channel);
            QVERIFY(!c.value("name").toString().isEmpty());
            QCOMPARE(c.value("state_topic").toString(), "relaypanel/ha1/channel/" + channel);
            QCOMPARE(c.value("command_topic").toString(),
                     isSwitch ? "relaypanel/ha1/channel/" + channel + "/set" : QString());
            QCOMPARE(c.value("availability_topic").toString(), "relaypanel/ha1/availability");
            QCOMPARE(c.value("payload_on").toString(), "ON");
            QCOMPARE(c.value("payload_off").toString(), "OFF");
            const QJsonObject device = c.value("device").toObject();
            for (const char *key : {"identifiers", "name", "model", "sw_version"})
                QVERIFY2(device.contains(key), key);
        }

        // Home Assistant restarted: the configs again.
        homeAssistant.clear();
        QVERIFY(homeAssistant.publish(QStringLiteral("homeassistant/status"), "online"));
        QVERIFY(homeAssistant.waitForContaining(expected.constFirst(), "unique_id"));
    }
};

QTEST_MAIN(TestPlantPanel)
#include "tst_plant_panel.moc"
