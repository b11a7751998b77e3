// The safety rules seen from the session bus, the panel headless with a
// pseudo-terminal as its device: the lockout, the limit on calls, the
// release state on a signal, and the settings that ask for them.
#include "bus_client.h"
#include "child_process.h"
#include "pty_device.h"
#include "session_bus.h"
#include "vocabulary/wire.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The D-Bus error name a caller gets while remote control is off; each of the four calls in
// lockedOutCallersChangeNothing must answer with it.
const QString remoteOff = QStringLiteral("org.example.relaypanel.Panel1.Error.RemoteOff");
// The error name for a call beyond the per-second limit; tooManyCallsAreRefused counts the answers
// that carry it.
const QString tooFast = QStringLiteral("org.example.relaypanel.Panel1.Error.TooFast");

} // namespace

// Each test starts one panel through start(), and cleanup stops it and waits until its bus name is
// free, so the next test's wait for an owner cannot be met by the panel before.
class TestBusSafety : public QObject
{
    Q_OBJECT

    SessionBus bus;
    // One connection to the private bus for the whole run, made in initTestCase once the bus is
    // up.
    std::unique_ptr<BusClient> client;
    // Holds the record and the config folder for every test, which is why start() removes the old
    // record first.
    QTemporaryDir scratch;
    // Replaced on every start(), so each panel gets a fresh pseudo-terminal with nothing already
    // written or pending.
    std::unique_ptr<PtyDevice> device;
    std::unique_ptr<QProcess> panel;

    QString recordPath() const { return scratch.filePath(QStringLiteral("record.log")); }
    // Gives an empty string when the record cannot be opened, for example before the panel has
    // written it, so a contains() check then simply fails.
    QString record() const
    {
        QFile file(recordPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // configFile: the user's relaypanel.conf; none when empty.
    QProcess *start(const QStringList &arguments, const QByteArray &configFile = {})
    {
        // The record must hold only this run's lines; badValueStopsTheProgram relies on an absent
        // or grab-free record.
        QFile::remove(recordPath());
        device = std::make_unique<PtyDevice>();
        panel = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A value of this variable in the test's own environment must not reach the panel, whose
        // port comes only from --port.
        env.remove(QStringLiteral("RELAYPANEL_COM3"));
        // Only a non-empty configFile redirects XDG_CONFIG_HOME; otherwise the panel gets the
        // config folder of the system environment.
        if (!configFile.isEmpty()) {
            const QString folder = scratch.filePath(QStringLiteral("config"));
            QDir().mkpath(folder + QStringLiteral("/relaypanel"));
            QFile file(folder + QStringLiteral("/relaypanel/relaypanel.conf"));
            if (file.open(QIODevice::WriteOnly))
                file.write(configFile);
            // The panel then looks for <folder>/relaypanel/relaypanel.conf, the file written just
            // above.
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
        }
        // Points the panel at the private bus, so its name and calls never meet the user's session
        // bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        panel->setProcessEnvironment(env);
        // Runs closeInheritedFds in the child after the fork and before the program replaces it.
        panel->setChildProcessModifier([] { closeInheritedFds(); });
        // The fixed arguments come first: headless, the pty's slave as the port, the record as
        // log; the test's own arguments follow them.
        panel->start(QStringLiteral(RELAYPANEL_EXECUTABLE),
                     QStringList{"--headless", "--port", device->slavePath(), "--log", recordPath()}
                         + arguments);
        // The process stays owned by the panel member; the pointer holds until the next start() or
        // cleanup.
        return panel.get();
    }

private slots:
    void initTestCase()
    {
        QString why;
        // Without a bus no test can run, so the reason from start() fails the whole run.
        QVERIFY2(bus.start(&why), qPrintable(why));
        client = std::make_unique<BusClient>(bus.address());
    }
    void cleanup()
    {
        // stopProcess ends the panel of the last test, if one was started.
        if (panel)
            stopProcess(*panel);
        panel.reset();
        // Up to five seconds for the bus to see the name released.
        QTRY_VERIFY_WITH_TIMEOUT(!client->nameHasOwner(panelBus::name), 5000);
    }

    void lockedOutCallersChangeNothing()
    {
        start({"--remote", "off"});
        // Calls are made only once the panel owns its name, since until then they would have no
        // destination.
        QTRY_VERIFY_WITH_TIMEOUT(client->nameHasOwner(panelBus::name), 10000);
        QCOMPARE(client->property(QStringLiteral("Remote")).toBool(), false);
        for (const auto &[method, args] :
             QList<std::pair<QString, QVariantList>>{{"Switch", {11u, true}},
                                                     {"Release", {}},
                                                     {"StartBlink", {}},
                                                     {"SetInterval", {10u, QStringLiteral("5")}}}) {
            const QDBusMessage answer = client->call(method, args);
            QCOMPARE(answer.errorName(), remoteOff);
        }
        // A refused call changes nothing: the port stays open and no blink starts.
        QCOMPARE(client->property(QStringLiteral("PortOpen")).toBool(), true);
        QCOMPARE(client->property(QStringLiteral("Blinking")).toBool(), false);
        // Two hundred quiet milliseconds with no byte means no refused call reached the device.
        QCOMPARE(device->readUntilQuiet(200), QByteArray());
        // The caller's unique bus name sits between these two pieces of the record line, so the
        // line is matched in two parts.
        QVERIFY(record().contains(QStringLiteral(" rule refused switch 11 ON (bus ")));
        QVERIFY(record().contains(QStringLiteral("): remote=off")));
    }

    // The headless program has no window and so no button: a call is a
    // command for the panel itself, which sends it, and the record names
    // the caller as its cause.
    void aCallSwitchesWithoutAWindow()
    {
        start({});
        QTRY_VERIFY_WITH_TIMEOUT(client->nameHasOwner(panelBus::name), 10000);
        const QDBusMessage answer = client->call(QStringLiteral("Switch"), {11u, true});
        QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
        // Six bytes is the length of one message, here channel 11 ON.
        QCOMPARE(device->readAtLeast(6), wire::channel11.on);
        // The cause carries this test's unique bus name and process id, so the record line is tied
        // to this very caller.
        const QString cause = QStringLiteral("send i01111 (bus %1 pid %2 ")
                                  .arg(client->connection().baseService())
                                  .arg(QCoreApplication::applicationPid());
        // The record may be written after the reply, so it is polled for up to five seconds.
        QTRY_VERIFY2_WITH_TIMEOUT(record().contains(cause), qPrintable(record()), 5000);
    }

    // Twenty calls in quick succession against five a second.
    void tooManyCallsAreRefused()
    {
        start({"--remote-per-second", "5"});
        QTRY_VERIFY_WITH_TIMEOUT(client->nameHasOwner(panelBus::name), 10000);
        QElapsedTimer clock;
        clock.start();
        QList<qint64> done;
        int refused = 0;
        for (int i = 0; i < 20; ++i) {
            // Even i asks for ON and odd i for OFF.
            const QDBusMessage answer = client->call(QStringLiteral("Switch"), {11u, i % 2 == 0});
            if (answer.type() == QDBusMessage::ReplyMessage)
                done << clock.elapsed();
            else if (answer.errorName() == tooFast)
                ++refused;
        }
        // Every answer must be a reply or a TooFast refusal; any other error leaves the sum short
        // of 20.
        QCOMPARE(done.size() + refused, 20);
        // Any six accepted calls must span at least 950 ms, the second allowed by the limit less
        // 50 ms of slack: with done[0] at 0 ms, done[5] must be 950 or later.
        for (qsizetype i = 5; i < done.size(); ++i)
            QVERIFY(done[i] - done[i - 5] >= 1000 - 50);
        // Each accepted call writes exactly one six-byte message and a refused one writes none; 8
        // accepted calls give 48 bytes.
        QCOMPARE(device->readUntilQuiet(300).size(), 6 * done.size());
        // Each refusal leaves one record line that names the rule.
        QCOMPARE(record().count(QStringLiteral("remote_per_second=5")), refused);
    }

    // A signal ends the panel as its window's close does: both channels off
    // before the port closes.
    void signalLeavesBothOff()
    {
        start({"--release-state", "off", "--grab-state", "off"});
        const QByteArray bothOff = wire::channel11.off + wire::channel10.off;
        // With grab state off, start-up sends both channels off, 11 and then 10, twelve bytes in
        // all.
        QCOMPARE(device->readAtLeast(12), bothOff);
        // The signal is sent only once the record shows the grab, so it cannot land before
        // start-up's writes.
        QTRY_VERIFY_WITH_TIMEOUT(record().contains(QStringLiteral("(grab_state)")), 5000);
        panel->terminate();
        QVERIFY(panel->waitForFinished(5000));
        // Exit code 0 shows that the panel ended on its own and was not killed by the signal.
        QCOMPARE(panel->exitCode(), 0);
        // On release the same two OFF messages go out again before the port closes.
        QCOMPARE(device->readAvailable(), bothOff);
    }

    // A safety rule with a value that cannot be read would be off: wherever
    // the value comes from, the program stops before it touches the device,
    // and says where the value stands.
    void badValueStopsTheProgram_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("configFile");
        QTest::addColumn<QString>("complaint");
        const auto option = [](const char *name, const QStringList &arguments) {
            // The complaint names the option: for "--interlock-ms" it is "Invalid value for
            // --interlock-ms".
            QTest::newRow(name) << arguments << QByteArray()
                                << QStringLiteral("Invalid value for --") + arguments[0].mid(2);
        };
        // 10001 ms is one past the ten seconds allowed.
        option("interlock beyond 10 s", {"--interlock-ms", "10001"});
        option("interlock not a number", {"--interlock-ms", "5ms"});
        option("remote maybe", {"--remote", "maybe"});
        option("grab_state on", {"--grab-state", "on"});
        // A limit of zero is refused outright and does not stand for no limit.
        option("no limit of zero", {"--remote-per-second", "0"});
        const auto inFile = [](const char *name, const char *line) {
            QTest::newRow(name) << QStringList{} << QByteArray("# bench 3\n") + line + '\n'
                                << QStringLiteral("relaypanel.conf line 2: ") + QLatin1String(line);
        };
        inFile("interlock_ms=5O in a file", "interlock_ms=5O");
        inFile("remote=of in a file", "remote=of");
        inFile("release_state=offf in a file", "release_state=offf");
        // An empty limit in a file is refused, though --show-settings reports the default limit as
        // empty.
        inFile("an empty limit in a file", "remote_per_second=");
    }
    void badValueStopsTheProgram()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, configFile);
        QFETCH(QString, complaint);
        QProcess *p = start(arguments, configFile);
        QVERIFY(p->waitForFinished(5000));
        // Exit code 2 stands for a setting that cannot be read.
        QCOMPARE(p->exitCode(), 2);
        const QString err = QString::fromLocal8Bit(p->readAllStandardError());
        QVERIFY2(err.contains(complaint), qPrintable(err));
        // Nothing reached the device, and the record, if any, has no grab line: the program
        // stopped before the grab state ran.
        QCOMPARE(device->readAvailable(), QByteArray());
        QVERIFY(!QFile::exists(recordPath()) || !record().contains(QStringLiteral(" grab ")));
    }

    void settingsShowTheirSource()
    {
        // Each setting is printed as name=value, a tab, then its source: "command line" for those
        // given here, "default" for the rest.
        QProcess *p = start({"--show-settings", "--remote", "off", "--interlock-ms", "300"});
        QVERIFY(p->waitForFinished(5000));
        const QString out = QString::fromLocal8Bit(p->readAllStandardOutput());
        for (const char *line : {"remote=off\tcommand line", "interlock_ms=300\tcommand line",
                                 "grab_state=leave\tdefault", "release_state=leave\tdefault",
                                 "remote_per_second=\tdefault"})
            QVERIFY2(out.contains(QLatin1String(line)), line);
    }
};

// QTEST_MAIN builds the application object and runs the private slots in order, with cleanup after
// each test.
QTEST_MAIN(TestBusSafety)
#include "tst_bus_safety.moc"
