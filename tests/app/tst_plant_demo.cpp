// scripts/plant-demo as a user runs it, on the programs already built: its
// panels come online on the broker it prints, a panel that ends is reported
// while the rest run on, and a Ctrl-C leaves nothing of it running.
#include "mqtt_client.h"
#include "process_probe.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <unistd.h>

namespace {

// The script in a session of its own, as in a terminal: a Ctrl-C goes to its
// process group. Whatever it started is ended when the test ends.
class PlantDemo
{
public:
    explicit PlantDemo(const QStringList &arguments)
    {
        const QString bin = m_root.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        QFile::link(QStringLiteral(RELAYPANEL_EXECUTABLE), bin + "/relaypanel");
        QFile::link(QStringLiteral(RELAYPANEL_SIM_EXECUTABLE), bin + "/relaypanel-sim");
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("RELAYPANEL_BIN_DIR"), bin);
        e.insert(QStringLiteral("TMPDIR"), m_root.path());
        m_run.setProcessEnvironment(e);
        m_run.setProcessChannelMode(QProcess::MergedChannels);
        m_run.setChildProcessModifier([] { ::setsid(); });
        m_run.start(QStringLiteral(RELAYPANEL_SCRIPTS_PLANT_DEMO), arguments);
        m_run.waitForStarted();
    }
    ~PlantDemo()
    {
        if (m_run.state() != QProcess::NotRunning) {
            noteProcesses();
            ctrlC();
            if (!m_run.waitForFinished(20000))
                ::kill(-pid_t(m_run.processId()), SIGKILL);
        }
        for (const pid_t pid : stillRunning())
            ::kill(pid, SIGKILL);
    }

    void ctrlC() { ::kill(-pid_t(m_run.processId()), SIGINT); }
    QProcess &run() { return m_run; }
    QByteArray said() { return m_said += m_run.readAll(); }

    // The broker's port from the printed URL; 0 until it is printed.
    quint16 port()
    {
        static const QRegularExpression url(QStringLiteral("mqtt://127\\.0\\.0\\.1:(\\d+)"));
        return quint16(url.match(QString::fromUtf8(said())).captured(1).toUInt());
    }
    // Where it keeps its files: the only folder it makes under TMPDIR.
    QString folder() const
    {
        const QStringList made = QDir(m_root.path())
                                     .entryList({QStringLiteral("relaypanel-demo.*")},
                                                QDir::Dirs | QDir::NoDotAndDotDot);
        return made.size() == 1 ? m_root.filePath(made.first()) : QString();
    }

    // Everything the script has started, as it is now; kept until the end.
    const std::map<pid_t, std::string> &noteProcesses()
    {
        for (const pid_t pid : process_probe::descendants(pid_t(m_run.processId())))
            m_started.emplace(pid, process_probe::commandLine(pid));
        return m_started;
    }
    // Those of them that still run, by the same command line (not a
    // process that got the number of one that ended).
    QList<pid_t> stillRunning() const
    {
        QList<pid_t> running;
        for (const auto &[pid, commandLine] : m_started) {
            if (!commandLine.empty() && process_probe::commandLine(pid) == commandLine)
                running << pid;
        }
        return running;
    }
    pid_t startedAs(const QString &fragment) const
    {
        for (const auto &[pid, commandLine] : m_started) {
            if (QString::fromStdString(commandLine).contains(fragment))
                return pid;
        }
        return 0;
    }

private:
    QTemporaryDir m_root;
    QProcess m_run;
    QByteArray m_said;
    std::map<pid_t, std::string> m_started;
};

// Every process on the machine whose command line names fragment.
QStringList processesNaming(const QString &fragment)
{
    QStringList found;
    for (const pid_t pid : process_probe::allProcesses()) {
        const QString line = QString::fromStdString(process_probe::commandLine(pid));
        if (line.contains(fragment))
            found << QStringLiteral("%1 %2").arg(pid).arg(line);
    }
    return found;
}

QString availability(int panel)
{
    return QStringLiteral("relaypanel/demo-%1/availability").arg(panel);
}

} // namespace

class TestPlantDemo : public QObject
{
    Q_OBJECT
private slots:
    void threePanelsOnlineThenCtrlCEndsEverything()
    {
        PlantDemo demo({QStringLiteral("3")});
        QTRY_VERIFY_WITH_TIMEOUT(demo.port() != 0, 20000);
        const quint16 port = demo.port();
        QVERIFY(demo.said().contains("mosquitto_sub -h 127.0.0.1 -p " + QByteArray::number(port)));
        const QString folder = demo.folder();
        QVERIFY(!folder.isEmpty());

        MqttClient dashboard(port, {QStringLiteral("relaypanel/+/availability"),
                                    QStringLiteral("relaypanel/+/record")});
        QVERIFY(dashboard.waitConnected());
        for (int i = 1; i <= 3; ++i)
            QVERIFY2(dashboard.waitFor(availability(i), "online", 30000), demo.said());
        QVERIFY(dashboard.last(availability(4)).isEmpty());
        // The broker, three simulators and three panels.
        QVERIFY2(demo.noteProcesses().size() >= 7, demo.said());
        for (int i = 1; i <= 3; ++i)
            QVERIFY(demo.startedAs(QStringLiteral("--mqtt-id demo-%1").arg(i)) != 0);

        demo.ctrlC();
        QVERIFY(demo.run().waitForFinished(20000));
        QCOMPARE(demo.run().exitStatus(), QProcess::NormalExit);
        QCOMPARE(demo.run().exitCode(), 0);
        // The panels were ended first, with their devices and the broker
        // still there: they said so on it.
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(dashboard.waitForContaining(QStringLiteral("relaypanel/demo-%1/record").arg(i),
                                                " exit SIGTERM"));
            QVERIFY(dashboard.waitFor(availability(i), "offline"));
        }
        QCOMPARE(demo.stillRunning(), QList<pid_t>());
        QCOMPARE(processesNaming(folder), QStringList());
        QCOMPARE(processesNaming(QStringLiteral("127.0.0.1:%1").arg(port)), QStringList());
        QVERIFY(!QFile::exists(folder));
    }

    void aPanelThatEndsIsReportedAndTheRestRunOn()
    {
        PlantDemo demo({QStringLiteral("2")});
        QTRY_VERIFY_WITH_TIMEOUT(demo.port() != 0, 20000);
        MqttClient dashboard(demo.port(), {QStringLiteral("relaypanel/+/availability")});
        QVERIFY(dashboard.waitConnected());
        for (int i = 1; i <= 2; ++i)
            QVERIFY2(dashboard.waitFor(availability(i), "online", 30000), demo.said());
        demo.noteProcesses();
        const pid_t device2 = demo.startedAs(
            QStringLiteral("relaypanel-sim --link %1/device-2").arg(demo.folder()));
        const pid_t panel1 = demo.startedAs(QStringLiteral("--mqtt-id demo-1"));
        QVERIFY(device2 != 0 && panel1 != 0);

        // Its device goes away: the panel ends itself, with status 1.
        QCOMPARE(::kill(device2, SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(demo.said().contains("demo-2 ended by itself (status 1)"), 20000);
        QVERIFY(dashboard.waitFor(availability(2), "offline"));
        QCOMPARE(demo.run().state(), QProcess::Running);
        QVERIFY(demo.stillRunning().contains(panel1));
        QCOMPARE(dashboard.last(availability(1)), QByteArray("online"));

        demo.ctrlC();
        QVERIFY(demo.run().waitForFinished(20000));
        QCOMPARE(demo.stillRunning(), QList<pid_t>());
    }

    void refusesABadCount()
    {
        QFETCH(QStringList, arguments);
        PlantDemo demo(arguments);
        QVERIFY(demo.run().waitForFinished(10000));
        QCOMPARE(demo.run().exitCode(), 2);
        QVERIFY(demo.said().startsWith("usage: "));
        QVERIFY(demo.folder().isEmpty());
    }
    void refusesABadCount_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("zero") << QStringList{QStringLiteral("0")};
        QTest::newRow("a word") << QStringList{QStringLiteral("three")};
        QTest::newRow("negative") << QStringList{QStringLiteral("-1")};
        QTest::newRow("a number and more") << QStringList{QStringLiteral("3x")};
        QTest::newRow("two counts") << QStringList{QStringLiteral("2"), QStringLiteral("3")};
        QTest::newRow("over a hundred") << QStringList{QStringLiteral("101")};
    }
};

QTEST_GUILESS_MAIN(TestPlantDemo)
#include "tst_plant_demo.moc"
