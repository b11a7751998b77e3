// The built panel on a real broker: what the plant sees from its start to
// its end, the port released and grabbed from the plant, TLS with a
// password and an ACL, and Home Assistant's discovery.

#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "panel_process.h"
#include "picocom_process.h"
#include "test_ca.h"
#include "vocabulary/record_lines.h"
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

// A record file's lines, as written.
QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// What the plant got on the panel's record topic, in order.
QStringList recordLines(const MqttClient &plant)
{
    QStringList lines;
    for (const MqttClient::Message &m : plant.messages())
        if (m.topic.endsWith(QLatin1String("/record")))
            lines << QString::fromUtf8(m.payload);
    return lines;
}

// Whether another program (picocom, which takes flock) can open and lock
// the device.
bool freeForAnotherProgram(const PtyDevice &device)
{
    return PicocomProcess::tryOnce(device.slavePath()).gotDevice;
}

} // namespace

class TestPlantPanel : public QObject
{
    Q_OBJECT
private slots:
    void theStartAndTheEndAreSeenOnTheBroker_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QByteArray>("lastRecordFragment"); // empty: none expected
        // A clean end says the port is free before the panel goes offline.
        QTest::addColumn<bool>("releasedFirst");
        QTest::addColumn<QString>("protocol");
        QTest::newRow("killed") << int(SIGKILL) << QByteArray() << false << "5";
        QTest::newRow("terminated") << int(SIGTERM) << QByteArray("exit SIGTERM") << true << "5";
        // The will and a clean end alike over MQTT 3.1.1.
        QTest::newRow("killed, MQTT 3.1.1") << int(SIGKILL) << QByteArray() << false << "3.1.1";
        QTest::newRow("terminated, MQTT 3.1.1")
            << int(SIGTERM) << QByteArray("exit SIGTERM") << true << "3.1.1";
    }
    void theStartAndTheEndAreSeenOnTheBroker()
    {
        QFETCH(int, signalNumber);
        QFETCH(QByteArray, lastRecordFragment);
        QFETCH(bool, releasedFirst);
        QFETCH(QString, protocol);
        QTemporaryDir dir;
        const QString recordPath = dir.filePath(QStringLiteral("record.log"));
        MosquittoBroker broker;
        QVERIFY(broker.start());
        MqttClient plant(broker.port(), {QStringLiteral("relaypanel/end1/#")});
        QVERIFY(plant.waitConnected());
        PanelProcess panel(broker.url(), QStringLiteral("end1"),
                           {"--log", recordPath, "--mqtt-protocol", protocol});
        QVERIFY(plant.waitFor(QStringLiteral("relaypanel/end1/availability"), "online"));
        // The record's lines from the start, the start and the first grab
        // too, though the bridge was loaded after them: in order.
        QCOMPARE(record::events(record::read(recordPath)).mid(0, 3),
                 (QStringList{"start", "grab", "mqtt"}));
        QCOMPARE(recordLines(plant).mid(0, 3), fileLines(recordPath).mid(0, 3));

        ::kill(pid_t(panel.process.processId()), signalNumber);
        QVERIFY(plant.waitFor(QStringLiteral("relaypanel/end1/availability"), "offline", 5000));
        if (!lastRecordFragment.isEmpty()) {
            QVERIFY(plant.waitForContaining(QStringLiteral("relaypanel/end1/record"),
                                            lastRecordFragment));
            // Nothing in between was lost or came out of order.
            const QStringList published = recordLines(plant);
            QCOMPARE(published, fileLines(recordPath).mid(0, published.size()));
        }
        bool offlineRetained = false;
        for (const MqttClient::Message &m :
             retainedMessages(broker.port(), QStringLiteral("relaypanel/end1/availability")))
            offlineRetained = m.payload == "offline";
        QVERIFY(offlineRetained);
        if (releasedFirst) {
            QStringList ending;
            for (const MqttClient::Message &m : plant.messages()) {
                if (m.topic.endsWith(QLatin1String("/port"))
                    || m.topic.endsWith(QLatin1String("/availability")))
                    ending << QString::fromUtf8(m.payload);
            }
            QCOMPARE(ending.mid(ending.size() - 2), (QStringList{"released", "offline"}));
        }
    }

    // Maintenance from the plant: the port let go for another program and
    // taken back, a retained command left alone, and the record naming the
    // topic.
    void thePortFromThePlant()
    {
        QVERIFY2(PicocomProcess::isInstalled(),
                 "picocom is not installed (apt-get install picocom)");
        QTemporaryDir dir;
        const QString recordPath = dir.filePath(QStringLiteral("record.log"));
        MosquittoBroker broker;
        QVERIFY(broker.start());
        const QString base = QStringLiteral("relaypanel/port1/");
        const QString portSet = base + QStringLiteral("port/set");
        MqttClient plant(broker.port(), {base + QStringLiteral("#")});
        QVERIFY(plant.waitConnected());
        PanelProcess panel(broker.url(), QStringLiteral("port1"), {"--log", recordPath});
        QVERIFY(plant.waitFor(base + QStringLiteral("port"), "open"));
        QVERIFY(!freeForAnotherProgram(panel.device));

        QVERIFY(plant.publish(portSet, "RELEASE"));
        QVERIFY(plant.waitFor(base + QStringLiteral("port"), "released"));
        QVERIFY(freeForAnotherProgram(panel.device));

        // A retained GRAB is refused, leaves the port as it was, and is
        // taken off the broker so that it is not refused again and again.
        QVERIFY(plant.publish(portSet, "GRAB", true));
        QVERIFY(plant.waitForContaining(base + QStringLiteral("error"), "retained"));
        QVERIFY(freeForAnotherProgram(panel.device));
        QTRY_VERIFY(retainedMessages(broker.port(), portSet).isEmpty());

        plant.clear();
        QVERIFY(plant.publish(portSet, "GRAB"));
        QVERIFY(plant.waitFor(base + QStringLiteral("port"), "open"));
        QVERIFY(!freeForAnotherProgram(panel.device));
        // The grabbed port works.
        panel.device.write(wire::reportOn);
        QCOMPARE(panel.device.readAtLeast(12), wire::followOn);

        stopProcess(panel.process);
        const QList<record::Line> lines = record::read(recordPath);
        const QString device = panel.device.slavePath();
        const QString byPlant = QStringLiteral(" (mqtt %1)").arg(portSet);
        QCOMPARE(record::of(lines, QStringLiteral("grab")),
                 (QStringList{device, device + byPlant}));
        // The last release is the panel's own, at its end.
        QCOMPARE(record::of(lines, QStringLiteral("release")),
                 (QStringList{device + byPlant, device}));
        const QStringList refusals = record::of(lines, QStringLiteral("mqtt"))
                                         .filter(QStringLiteral("refused"));
        QCOMPARE(refusals.size(), 1);
        QVERIFY2(refusals.constFirst().startsWith(QStringLiteral("refused ") + portSet)
                     && refusals.constFirst().endsWith(QLatin1String("; cleared from the broker")),
                 qPrintable(refusals.constFirst()));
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

    // Over either protocol: over 3.1.1 the panel's subscription to
    // homeassistant/status brings back nothing of its own.
    void homeAssistantFindsThePanel_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::newRow("MQTT 5") << "5";
        QTest::newRow("MQTT 3.1.1") << "3.1.1";
    }
    void homeAssistantFindsThePanel()
    {
        QFETCH(QString, protocol);
        MosquittoBroker broker;
        QVERIFY(broker.start());
        MqttClient homeAssistant(broker.port(), {QStringLiteral("homeassistant/#"),
                                                 QStringLiteral("relaypanel/+/availability")});
        QVERIFY(homeAssistant.waitConnected());
        PanelProcess panel(broker.url(), QStringLiteral("ha1"), {"--mqtt-protocol", protocol});
        PanelProcess quiet(broker.url(), QStringLiteral("ha2"),
                           {"--mqtt-discovery", "off", "--mqtt-protocol", protocol});
        QVERIFY(homeAssistant.waitFor(QStringLiteral("relaypanel/ha1/availability"), "online"));
        QVERIFY(homeAssistant.waitFor(QStringLiteral("relaypanel/ha2/availability"), "online"));

        // The configs follow "online" on the panel's connection: on a slow
        // machine the broker may not have them all yet.
        QHash<QString, QJsonObject> configs;
        const auto readConfigs = [&] {
            configs.clear();
            for (const MqttClient::Message &m :
                 retainedMessages(broker.port(), QStringLiteral("homeassistant/#")))
                configs.insert(m.topic, QJsonDocument::fromJson(m.payload).object());
            return configs.size();
        };
        // Under relaypanel/ha1/; no command topic: a binary sensor; no
        // state_on or state_off: the payloads.
        const struct
        {
            QString object, stateTopic, commandTopic;
            QString payloadOn, payloadOff, stateOn, stateOff;
        } expected[] = {
            {"11", "channel/11", "channel/11/set", "ON", "OFF", {}, {}},
            {"10", "channel/10", "channel/10/set", "ON", "OFF", {}, {}},
            {"12", "channel/12", {}, "ON", "OFF", {}, {}},
            {"port", "port", "port/set", "GRAB", "RELEASE", "open", "released"},
        };
        QTRY_COMPARE_WITH_TIMEOUT(readConfigs(), std::size(expected), 10000);
        const QString ha1 = QStringLiteral("relaypanel/ha1/");
        for (const auto &e : expected) {
            const bool isSwitch = !e.commandTopic.isEmpty();
            const QString topic = QStringLiteral("homeassistant/%1/ha1_%2/config")
                                      .arg(isSwitch ? "switch" : "binary_sensor", e.object);
            QVERIFY2(configs.contains(topic), qPrintable(topic));
            const QJsonObject c = configs.value(topic);
            QCOMPARE(c.value("unique_id").toString(), "ha1_" + e.object);
            QVERIFY(!c.value("name").toString().isEmpty());
            QCOMPARE(c.value("state_topic").toString(), ha1 + e.stateTopic);
            QCOMPARE(c.value("command_topic").toString(),
                     isSwitch ? ha1 + e.commandTopic : QString());
            QCOMPARE(c.value("payload_on").toString(), e.payloadOn);
            QCOMPARE(c.value("payload_off").toString(), e.payloadOff);
            QCOMPARE(c.value("state_on").toString(), e.stateOn);
            QCOMPARE(c.value("state_off").toString(), e.stateOff);
            QCOMPARE(c.value("availability_topic").toString(), ha1 + "availability");
            const QJsonObject device = c.value("device").toObject();
            for (const char *key : {"identifiers", "name", "model", "sw_version"})
                QVERIFY2(device.contains(key), key);
        }

        // Home Assistant restarted: the configs again.
        homeAssistant.clear();
        QVERIFY(homeAssistant.publish(QStringLiteral("homeassistant/status"), "online"));
        QVERIFY(homeAssistant.waitForContaining(
            QStringLiteral("homeassistant/switch/ha1_port/config"), "unique_id"));
    }
};

QTEST_MAIN(TestPlantPanel)
#include "tst_plant_panel.moc"
