// The built panel on whichever broker a plant has: MQTT 5 or 3.1.1, a list
// of brokers to go along when one goes, and the password a service manager
// hands the service as a credential.

#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "panel_process.h"
#include "test_ca.h"
#include "vocabulary/record_lines.h"
#include "vocabulary/wire.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool writeFile(const QString &path, const QByteArray &content,
               QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size()
           && f.setPermissions(mode);
}

// Every payload the plant got on topic, in order.
QStringList payloadsOn(const MqttClient &plant, const QString &topic)
{
    QStringList payloads;
    for (const MqttClient::Message &m : plant.messages())
        if (m.topic == topic)
            payloads << QString::fromUtf8(m.payload);
    return payloads;
}

QString fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestPlantBrokers : public QObject
{
    Q_OBJECT
private slots:
    // The brokers are one setting: a list the program reads before it
    // starts, and refuses as a whole, wherever it stands.
    void theBrokerList_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("configFile");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // on stdout with status 0, else on stderr
        // clang-format off
        QTest::newRow("mixed schemes on the command line")
            << QStringList{"--mqtt", "mqtt://127.0.0.1:1,mqtts://127.0.0.1:2"} << QByteArray() << 2
            << "Invalid value for --mqtt: broker 2 of 2: all brokers take one scheme";
        QTest::newRow("mixed users in a file")
            << QStringList{} << QByteArray("mqtt=mqtts://a@b1.lab,mqtts://c@b2.lab\n") << 2
            << "relaypanel.conf line 1: mqtt=mqtts://a@b1.lab,mqtts://c@b2.lab: broker 2 of 2: all brokers take one user, or none; a broker list that cannot be read stops the panel";
        QTest::newRow("a password in a file")
            << QStringList{} << QByteArray("mqtt=\"mqtts://a:secret@b1.lab\"\n") << 2
            << "it holds a password";
        QTest::newRow("a list in a file, without quotes")
            << QStringList{"--show-settings"} << QByteArray("mqtt=mqtt://b1.lab, mqtt://b2.lab:1884\n") << 0
            << "mqtt=mqtt://b1.lab,mqtt://b2.lab:1884\tfile ";
        QTest::newRow("the protocol, shown")
            << QStringList{"--show-settings", "--mqtt-protocol", "3.1.1"} << QByteArray() << 0
            << "mqtt_protocol=3.1.1\tcommand line";
        QTest::newRow("MQTT 4")
            << QStringList{"--mqtt-protocol", "4"} << QByteArray() << 2
            << "Invalid value for --mqtt-protocol: '4' is none of auto, 5, 3.1.1";
        // clang-format on
    }
    void theBrokerList()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, configFile);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QTemporaryDir config;
        QVERIFY(config.isValid());
        QVERIFY(QDir(config.path()).mkpath(QStringLiteral("relaypanel")));
        if (!configFile.isEmpty())
            QVERIFY(writeFile(config.filePath(QStringLiteral("relaypanel/relaypanel.conf")),
                              configFile));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), config.filePath(QStringLiteral("none")));
        env.remove(QStringLiteral("RELAYPANEL_COM3"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(RELAYPANEL_HEADLESS_EXECUTABLE),
                      QStringList{QStringLiteral("--headless"), QStringLiteral("--port"),
                                  QStringLiteral("/dev/null-relaypanel-test")}
                          + arguments);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), exitCode);
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2((exitCode == 0 ? out : err).contains(said), qPrintable(out + err));
        QVERIFY(!(out + err).contains(QLatin1String("secret")));
    }

    // A retained command is never acted on, whichever the protocol: over
    // 3.1.1 the broker marks it retained when the panel subscribes. It is
    // cleared, and the panel does not take its own empty clear, which 3.1.1
    // brings back to it, for a command.
    void retainedCommandsLeftOnTheBroker_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("MQTT 5") << "5"
                                << "MQTT 5";
        QTest::newRow("MQTT 3.1.1") << "3.1.1"
                                    << "MQTT 3.1.1";
    }
    void retainedCommandsLeftOnTheBroker()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, spoken);
        QTemporaryDir dir;
        const QString recordPath = dir.filePath(QStringLiteral("record.log"));
        MosquittoBroker broker;
        QVERIFY(broker.start());
        const QString base = QStringLiteral("relaypanel/kept1/");
        MqttClient plant(broker.port(), {base + QStringLiteral("#")});
        QVERIFY(plant.waitConnected());
        QVERIFY(plant.publish(base + QStringLiteral("channel/11/set"), "ON", true));
        QVERIFY(plant.publish(base + QStringLiteral("port/set"), "RELEASE", true));
        QVERIFY(plant.waitFor(base + QStringLiteral("port/set"), "RELEASE"));

        PanelProcess panel(broker.url(), QStringLiteral("kept1"),
                           {"--mqtt-protocol", protocol, "--log", recordPath});
        QVERIFY(plant.waitFor(base + QStringLiteral("availability"), "online"));
        QVERIFY(panel.waitForStderr(QStringLiteral("(%1) as kept1").arg(spoken)));
        QTRY_VERIFY_WITH_TIMEOUT(
            retainedMessages(broker.port(), base + QStringLiteral("+/set")).isEmpty()
                && retainedMessages(broker.port(), base + QStringLiteral("channel/+/set"))
                       .isEmpty(),
            10000);

        // A live command after them is acted on: by then the clears' echoes
        // have come and gone.
        QVERIFY(plant.publish(base + QStringLiteral("channel/10/set"), "ON"));
        QCOMPARE(panel.device.readAtLeast(6), wire::channel10.on);
        QVERIFY(plant.waitFor(base + QStringLiteral("channel/10"), "ON"));
        QVERIFY(payloadsOn(plant, base + QStringLiteral("port")).contains(QStringLiteral("open")));
        QVERIFY(!payloadsOn(plant, base + QStringLiteral("port"))
                     .contains(QStringLiteral("released")));
        stopProcess(panel.process);

        const QStringList errors = payloadsOn(plant, base + QStringLiteral("error"));
        QCOMPARE(errors.size(), 2);
        for (const QString &error : errors)
            QVERIFY2(error.contains(QLatin1String("a retained command is never acted on; cleared "
                                                  "from the broker")),
                     qPrintable(error));
        const QList<record::Line> lines = record::read(recordPath);
        QCOMPARE(record::of(lines, QStringLiteral("send")).size(), 1);
        QCOMPARE(record::of(lines, QStringLiteral("mqtt")).filter(QStringLiteral("refused")).size(),
                 2);
        QVERIFY(record::of(lines, QStringLiteral("mqtt"))
                    .contains(QStringLiteral("connected %1 (%2)").arg(broker.url(), spoken)));
    }

    // Two brokers of one plant, the first down: the panel is on the second,
    // and when that goes, back on the first, each time online with its state
    // and taking commands there.
    void alongTheListOfBrokers()
    {
        QTemporaryDir dir;
        const QString recordPath = dir.filePath(QStringLiteral("record.log"));
        MosquittoBroker first, second;
        QVERIFY(second.start());
        const QString base = QStringLiteral("relaypanel/pair1/");
        MqttClient onSecond(second.port(), {base + QStringLiteral("#")});
        QVERIFY(onSecond.waitConnected());
        PanelProcess panel(first.url() + QLatin1Char(',') + second.url(), QStringLiteral("pair1"),
                           {"--log", recordPath});
        QVERIFY(onSecond.waitFor(base + QStringLiteral("availability"), "online"));
        QVERIFY(onSecond.publish(base + QStringLiteral("channel/11/set"), "ON"));
        QCOMPARE(panel.device.readAtLeast(6), wire::channel11.on);
        QVERIFY(onSecond.waitFor(base + QStringLiteral("channel/11"), "ON"));

        QVERIFY(first.start());
        MqttClient onFirst(first.port(), {base + QStringLiteral("#")});
        QVERIFY(onFirst.waitConnected());
        second.stop();
        QVERIFY(onFirst.waitFor(base + QStringLiteral("availability"), "online", 20000));
        QVERIFY(onFirst.waitFor(base + QStringLiteral("channel/11"), "ON"));
        QVERIFY(onFirst.publish(base + QStringLiteral("channel/11/set"), "OFF"));
        QCOMPARE(panel.device.readAtLeast(6), wire::channel11.off);
        bool retainedOnline = false;
        for (const MqttClient::Message &m :
             retainedMessages(first.port(), base + QStringLiteral("availability")))
            retainedOnline = m.payload == "online";
        QVERIFY(retainedOnline);

        stopProcess(panel.process);
        const QStringList mqtt = record::of(record::read(recordPath), QStringLiteral("mqtt"));
        const QStringList connections = mqtt.filter(QStringLiteral("connected "));
        QCOMPARE(connections,
                 (QStringList{QStringLiteral("connected %1 (MQTT 5)").arg(second.url()),
                              QStringLiteral("connected %1 (MQTT 5)").arg(first.url())}));
        QVERIFY(!mqtt.filter(QStringLiteral("lost ") + second.url()).isEmpty());
    }

    // A service's password, handed over by the service manager: read from
    // the credential when the URL names a user and no password file is set,
    // refused as a password file is when others may read it, and never
    // shown.
    void thePasswordAsACredential_data()
    {
        QTest::addColumn<bool>("ownerOnly");
        QTest::newRow("owner only") << true;
        QTest::newRow("readable by its group") << false;
    }
    void thePasswordAsACredential()
    {
        QFETCH(bool, ownerOnly);
        QTemporaryDir dir;
        TestCa ca;
        QVERIFY(makeTestCa(dir.path(), &ca));
        MosquittoBroker broker;
        broker.useTls({ca.caFile, ca.certFile, ca.keyFile});
        broker.requirePasswords({{"svc1", "pw-credential-svc1"}, {"plant", "pw-plant"}},
                                {"user plant", "topic readwrite #", "",
                                 "pattern readwrite relaypanel/%u/#"});
        QVERIFY2(broker.start(), qPrintable(broker.log()));
        MqttClient plant(broker.port(), {QStringLiteral("relaypanel/#")},
                         {"plant", "pw-plant", ca.caFile});
        QVERIFY(plant.waitConnected());

        const QString credentials = dir.filePath(QStringLiteral("credentials"));
        QVERIFY(QDir().mkpath(credentials));
        const QString credential = credentials + QStringLiteral("/mqtt-password");
        QVERIFY(writeFile(credential, "pw-credential-svc1\n",
                          ownerOnly ? QFile::ReadOwner : QFile::ReadOwner | QFile::ReadGroup));
        const QString recordPath = dir.filePath(QStringLiteral("record.log"));
        QProcessEnvironment env;
        env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials);
        const QString url = QString(broker.url()).replace(QStringLiteral("://"), QStringLiteral("://svc1@"));
        PanelProcess panel(url, QStringLiteral("svc1"),
                           {"--mqtt-ca", ca.caFile, "--log", recordPath}, env);
        if (ownerOnly) {
            QVERIFY(plant.waitFor(QStringLiteral("relaypanel/svc1/availability"), "online"));
            QVERIFY(plant.publish(QStringLiteral("relaypanel/svc1/channel/10/set"), "ON"));
            QCOMPARE(panel.device.readAtLeast(6), wire::channel10.on);
        } else {
            QVERIFY(panel.waitForStderr(QStringLiteral("no bridge: refusing the credential ")
                                        + credential + QStringLiteral(": its mode 0440")));
            // The panel works on without its bridge.
            panel.device.write(wire::reportOn);
            QCOMPARE(panel.device.readAtLeast(12), wire::followOn);
        }
        stopProcess(panel.process);
        panel.waitForStderr(QStringLiteral("\n"), 0);
        for (const QString &said : {panel.stderrText(), fileText(recordPath)})
            QVERIFY2(!said.isEmpty() && !said.contains(QLatin1String("pw-credential")),
                     qPrintable(said));
    }
};

QTEST_MAIN(TestPlantBrokers)
#include "tst_plant_brokers.moc"
