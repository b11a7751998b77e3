// The bridge's pure rules: which messages are commands, which broker URLs
// and panel names are taken.

#include "common/broker_url.h"
#include "plant/command_judge.h"
#include "plant/plant_config.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

class TestPlantRules : public QObject
{
    Q_OBJECT
private slots:
    void commands_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("retained");
        QTest::addColumn<QString>("command"); // "ON 11", "GRAB", ...; empty: refused
        QTest::addColumn<QString>("reasonFragment");
        const QString c11 = QStringLiteral("relaypanel/b3/channel/11/set");
        const QString c10 = QStringLiteral("relaypanel/b3/channel/10/set");
        const QString port = QStringLiteral("relaypanel/b3/port/set");
        // clang-format off
        QTest::newRow("ON to 11") << c11 << QByteArray("ON") << false << "ON 11" << QString();
        QTest::newRow("OFF to 10") << c10 << QByteArray("OFF") << false << "OFF 10" << QString();
        QTest::newRow("retained") << c11 << QByteArray("ON") << true << "" << "retained";
        QTest::newRow("TOGGLE") << c11 << QByteArray("TOGGLE") << false << "" << "ON or OFF";
        QTest::newRow("empty") << c11 << QByteArray() << false << "" << "empty";
        QTest::newRow("lower case") << c11 << QByteArray("on") << false << "" << "capitals";
        QTest::newRow("trailing space") << c11 << QByteArray("ON ") << false << "" << "spaces";
        QTest::newRow("a number") << c11 << QByteArray("1") << false << "" << "ON or OFF";
        QTest::newRow("not UTF-8") << c11 << QByteArray("O\xff\xfe") << false << "" << "UTF-8";
        QTest::newRow("huge") << c11 << QByteArray(800 * 1024, 'N') << false << "" << "819200 bytes";
        QTest::newRow("channel 12") << "relaypanel/b3/channel/12/set" << QByteArray("ON") << false << "" << "channel 12";
        QTest::newRow("channel 13") << "relaypanel/b3/channel/13/set" << QByteArray("ON") << false << "" << "no channel 13";
        QTest::newRow("deeper") << c11 + "/now" << QByteArray("ON") << false << "" << "not a command topic";
        QTest::newRow("another panel") << "relaypanel/b4/channel/11/set" << QByteArray("ON") << false << "" << "not a command topic";
        QTest::newRow("GRAB the port") << port << QByteArray("GRAB") << false << "GRAB" << QString();
        QTest::newRow("RELEASE the port") << port << QByteArray("RELEASE") << false << "RELEASE" << QString();
        QTest::newRow("port, retained") << port << QByteArray("GRAB") << true << "" << "retained";
        QTest::newRow("port, ON") << port << QByteArray("ON") << false << "" << "GRAB or RELEASE";
        QTest::newRow("port, lower case") << port << QByteArray("release") << false << "" << "capitals";
        QTest::newRow("port, huge") << port << QByteArray(65, 'G') << false << "" << "65 bytes";
        QTest::newRow("port, deeper") << port + "/x" << QByteArray("GRAB") << false << "" << "port/set";
        QTest::newRow("GRAB to a channel") << c11 << QByteArray("GRAB") << false << "" << "ON or OFF";
        // clang-format on
    }
    void commands()
    {
        QFETCH(QString, topic);
        QFETCH(QByteArray, payload);
        QFETCH(bool, retained);
        QFETCH(QString, command);
        QFETCH(QString, reasonFragment);
        const CommandVerdict v = judgeCommand(plant::Topics(QStringLiteral("b3")), topic,
                                              payload.left(commandPayloadKept), payload.size(),
                                              retained);
        using Action = CommandVerdict::Action;
        const QMap<Action, QString> words{{Action::None, QString()},
                                          {Action::SwitchOn, QStringLiteral("ON %1")},
                                          {Action::SwitchOff, QStringLiteral("OFF %1")},
                                          {Action::Grab, QStringLiteral("GRAB")},
                                          {Action::Release, QStringLiteral("RELEASE")}};
        QString done = words.value(v.action);
        if (v.channel != 0)
            done = done.arg(v.channel);
        QCOMPARE(done, command);
        QCOMPARE(v.accepted(), !command.isEmpty());
        QVERIFY2(reasonFragment.isEmpty() ? v.reason.isEmpty() : v.reason.contains(reasonFragment),
                 qPrintable(v.reason));
    }

    void brokerUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("display"); // empty: refused
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("errorFragment");
        // clang-format off
        QTest::newRow("plain, default port") << "mqtt://broker.lab" << "mqtt://broker.lab:1883" << "" << "";
        QTest::newRow("plain, port") << "mqtt://10.0.0.5:1884" << "mqtt://10.0.0.5:1884" << "" << "";
        QTest::newRow("TLS, default port") << "mqtts://broker.lab" << "mqtts://broker.lab:8883" << "" << "";
        QTest::newRow("TLS, user, port") << "mqtts://bench3@broker.lab:9883" << "mqtts://broker.lab:9883" << "bench3" << "";
        QTest::newRow("a password") << "mqtts://bench3:secret@broker.lab" << "" << "" << "password";
        QTest::newRow("a user in the clear") << "mqtt://bench3@broker.lab" << "" << "" << "mqtts";
        QTest::newRow("another scheme") << "tcp://broker.lab" << "" << "" << "mqtt://";
        QTest::newRow("no host") << "mqtt://" << "" << "" << "host";
        QTest::newRow("a path") << "mqtt://broker.lab/x" << "" << "" << "more than";
        QTest::newRow("a bad port") << "mqtt://broker.lab:99999" << "" << "" << "";
        // clang-format on
    }
    void brokerUrls()
    {
        QFETCH(QString, url);
        QFETCH(QString, display);
        QFETCH(QString, user);
        QFETCH(QString, errorFragment);
        QString error;
        const std::optional<BrokerUrl> broker = parseBrokerUrl(url, &error);
        QCOMPARE(broker.has_value(), !display.isEmpty());
        if (broker) {
            QCOMPARE(broker->display(), display);
            QCOMPARE(broker->user, user);
        } else {
            QVERIFY2(error.contains(errorFragment), qPrintable(error));
            QVERIFY(!error.contains(QLatin1String("secret")));
        }
    }

    // Several brokers: the nodes of one plant, logged in to alike.
    void brokerLists_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("shown"); // empty: refused
        QTest::addColumn<QString>("errorFragment");
        // clang-format off
        QTest::newRow("one") << "mqtt://a.lab" << QStringList{"mqtt://a.lab:1883"} << "";
        QTest::newRow("two, blanks around") << "mqtts://p@a.lab, mqtts://p@b.lab:9883"
                                            << QStringList{"mqtts://a.lab:8883", "mqtts://b.lab:9883"} << "";
        QTest::newRow("mixed schemes") << "mqtts://a.lab,mqtt://b.lab" << QStringList{} << "broker 2 of 2: all brokers take one scheme";
        QTest::newRow("mixed users") << "mqtts://p@a.lab,mqtts://q@b.lab" << QStringList{} << "one user";
        QTest::newRow("a user on one only") << "mqtts://p@a.lab,mqtts://b.lab" << QStringList{} << "one user";
        QTest::newRow("a bad second") << "mqtt://a.lab,tcp://b.lab" << QStringList{} << "broker 2 of 2: it is not";
        QTest::newRow("an empty second") << "mqtt://a.lab," << QStringList{} << "broker 2 of 2";
        QTest::newRow("a password in the second") << "mqtts://p@a.lab,mqtts://p:secret@b.lab" << QStringList{} << "password";
        QTest::newRow("a password, quoted") << "\"mqtts://p:secret,@x@a.lab\"" << QStringList{} << "";
        // clang-format on
    }
    void brokerLists()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, shown);
        QFETCH(QString, errorFragment);
        QString error;
        QStringList displays;
        for (const BrokerUrl &broker : parseBrokerList(list, &error))
            displays << broker.display();
        QCOMPARE(displays, shown);
        QVERIFY2(error.contains(errorFragment), qPrintable(error));
        QVERIFY(!error.contains(QLatin1String("secret")));
        QVERIFY(!brokerListWithoutPasswords(list).contains(QLatin1String("secret")));
    }

    void panelIds_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("id");
        QTest::newRow("the usual") << "bench3"
                                   << "/dev/ttyUSB0"
                                   << "bench3-ttyUSB0";
        QTest::newRow("a domain") << "bench3.lab.example"
                                  << "/dev/ttyS2"
                                  << "bench3-ttyS2";
        QTest::newRow("odd characters") << "b+3"
                                        << "/dev/serial/by-id/usb-FTDI:A1#2"
                                        << "b_3-usb-FTDI_A1_2";
        QTest::newRow("no host name") << ""
                                      << "/dev/ttyS2"
                                      << "ttyS2";
    }
    void panelIds()
    {
        QFETCH(QString, host);
        QFETCH(QString, device);
        QFETCH(QString, id);
        QCOMPARE(defaultPanelId(host, device), id);
        QVERIFY(isValidPanelId(id));
    }

    void settingsThatGiveNoBridge_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("ca");
        QTest::addColumn<QString>("passwordFile");
        QTest::addColumn<QString>("discovery");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("errorFragment"); // empty: a bridge
        // clang-format off
        QTest::newRow("fine") << "mqtts://b.lab" << "b3" << "/ca.pem" << "/pw" << "off" << "auto" << "";
        QTest::newRow("no broker") << "" << "b3" << "" << "" << "on" << "auto" << "";
        QTest::newRow("wildcard in the id") << "mqtt://b.lab" << "b/#" << "" << "" << "on" << "auto" << "mqtt_id=b/#";
        QTest::newRow("CA without TLS") << "mqtt://b.lab" << "" << "/ca.pem" << "" << "on" << "auto" << "mqtt_ca=";
        QTest::newRow("password in the clear") << "mqtt://b.lab" << "" << "" << "/pw" << "on" << "auto" << "mqtt_password_file=";
        QTest::newRow("password on this machine") << "mqtt://127.0.0.1" << "" << "" << "/pw" << "on" << "auto" << "";
        QTest::newRow("password in the clear to one of two") << "mqtt://127.0.0.1,mqtt://b.lab" << "" << "" << "/pw" << "on" << "auto" << "mqtt_password_file=";
        QTest::newRow("discovery maybe") << "mqtt://b.lab" << "" << "" << "" << "maybe" << "auto" << "mqtt_discovery=";
        QTest::newRow("MQTT 3.1.1") << "mqtt://b.lab" << "" << "" << "" << "on" << "3.1.1" << "";
        QTest::newRow("MQTT 4") << "mqtt://b.lab" << "" << "" << "" << "on" << "4" << "mqtt_protocol=4";
        QTest::newRow("a mixed list") << "mqtt://a.lab,mqtts://b.lab" << "" << "" << "" << "on" << "auto" << "one scheme";
        // clang-format on
    }
    void settingsThatGiveNoBridge()
    {
        QFETCH(QString, url);
        QFETCH(QString, id);
        QFETCH(QString, ca);
        QFETCH(QString, passwordFile);
        QFETCH(QString, discovery);
        QFETCH(QString, protocol);
        QFETCH(QString, errorFragment);
        const PlantSettings s = settings(url, id, ca, passwordFile, discovery, protocol);
        QString error;
        const std::optional<PlantConfig> config = checkPlantSettings(s, QStringLiteral("bench3"),
                                                                     &error);
        QCOMPARE(config.has_value(), errorFragment.isEmpty() && !url.isEmpty());
        QVERIFY2(error.contains(errorFragment), qPrintable(error));
        if (errorFragment.isEmpty())
            QVERIFY(error.isEmpty());
    }

    // A service's password is the credential its unit loads: only where the
    // URL names a user, and never over a password file that is set.
    void passwordFromTheCredential_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("passwordFile");
        QTest::addColumn<bool>("credentialThere");
        QTest::addColumn<QString>("read"); // "credential", "file" or empty: none
        // clang-format off
        QTest::newRow("a user, a credential") << "mqtts://p@b.lab" << "" << true << "credential";
        QTest::newRow("a user, no credential") << "mqtts://p@b.lab" << "" << false << "";
        QTest::newRow("no user") << "mqtts://b.lab" << "" << true << "";
        QTest::newRow("a password file beside") << "mqtts://p@b.lab" << "/pw" << true << "file";
        // clang-format on
    }
    void passwordFromTheCredential()
    {
        QFETCH(QString, url);
        QFETCH(QString, passwordFile);
        QFETCH(bool, credentialThere);
        QFETCH(QString, read);
        QTemporaryDir credentials;
        if (credentialThere) {
            QFile credential(credentials.filePath(QStringLiteral("mqtt-password")));
            QVERIFY(credential.open(QIODevice::WriteOnly));
        }
        PlantSettings s = settings(url, QStringLiteral("b3"), {}, passwordFile,
                                   QStringLiteral("on"), QStringLiteral("auto"));
        s.credentialsDirectory = credentials.path();
        QString error;
        const std::optional<PlantConfig> config = checkPlantSettings(s, QStringLiteral("bench3"),
                                                                     &error);
        QVERIFY2(config, qPrintable(error));
        const QString expected = read == QLatin1String("credential")
                                     ? credentials.filePath(QStringLiteral("mqtt-password"))
                                 : read == QLatin1String("file") ? passwordFile
                                                                  : QString();
        QCOMPARE(config->passwordFile, expected);
    }

private:
    static PlantSettings settings(const QString &url, const QString &id, const QString &ca,
                                  const QString &passwordFile, const QString &discovery,
                                  const QString &protocol)
    {
        const auto given = [](const char *name, const QString &value) {
            return PlantSetting{QLatin1String(name), value, QStringLiteral("command line")};
        };
        return {given("mqtt", url),
                given("mqtt_id", id),
                given("mqtt_ca", ca),
                given("mqtt_password_file", passwordFile),
                given("mqtt_discovery", discovery),
                QStringLiteral("/dev/ttyUSB0"),
                true,
                std::nullopt,
                given("mqtt_protocol", protocol),
                {}};
    }
};

QTEST_GUILESS_MAIN(TestPlantRules)
#include "tst_plant_rules.moc"
