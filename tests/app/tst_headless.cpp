// The built panel as a service runs it: no display, no desktop session, a
// service manager listening on the notify socket, and nobody to dismiss a
// box. What it must tell the manager is the truth: ready once it holds the
// device, a failure when it cannot have the device or loses it.
#include "child_process.h"
#include "headless_panel.h"
#include "notify_listener.h"
#include "process_probe.h"
#include "pty_device.h"
#include "vocabulary/record_lines.h"
#include "vocabulary/wire.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Whether another program could take the device now: the panel takes
// flock(2) on it, as picocom does.
bool deviceFree(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// The headless program as its service unit starts it.
const QString headlessProgram = QStringLiteral(RELAYPANEL_HEADLESS_EXECUTABLE);
// The window's program, which runs the headless one in its place.
const QString windowProgram = QStringLiteral(RELAYPANEL_EXECUTABLE);

struct HeadlessRun
{
    explicit HeadlessRun(const QStringList &arguments,
                         QProcessEnvironment environment = serviceEnvironment(),
                         const QString &program = headlessProgram)
    {
        process.setProcessEnvironment(environment);
        process.setChildProcessModifier([] { closeInheritedFds(); });
        process.start(program, QStringList{QStringLiteral("--headless")} + arguments);
    }
    ~HeadlessRun() { stopProcess(process); }

    // Exit status within timeoutMs; -1 when it is still running or crashed.
    int exitCode(int timeoutMs = 5000)
    {
        // It may have ended while the test waited on something else.
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs))
            return -1;
        if (process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    QProcess process;
};

// The record's events in order.
QStringList events(const QString &path)
{
    return record::events(record::read(path));
}

} // namespace

class tst_headless : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString recordPath() const { return dir.filePath(QStringLiteral("record.log")); }

private slots:
    void init() { QFile::remove(recordPath()); }

    // relaypanel --headless, as a person starts it over SSH: the window's
    // program gives its place to the headless one, which maps no window
    // system.
    void runsWithoutDisplayOrSession()
    {
        PtyDevice device;
        HeadlessRun panel(
            {QStringLiteral("--port"), device.slavePath(), QStringLiteral("--log"), recordPath()},
            serviceEnvironment(), windowProgram);
        QTRY_VERIFY_WITH_TIMEOUT(events(recordPath()).contains(QStringLiteral("grab")), 10000);
        QCOMPARE(events(recordPath()).mid(0, 2),
                 QStringList({QStringLiteral("start"), QStringLiteral("grab")}));

        device.write(wire::reportOn);
        QCOMPARE(device.readAnswer(12), wire::followOn);

        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(panel.process.processId()))
                     .symLinkTarget(),
                 QFileInfo(headlessProgram).canonicalFilePath());
        // A core program: no window system is mapped into it, and nothing
        // starts one (a GUI platform would say where its runtime folder is).
        const std::vector<std::string> mapped = process_probe::mappedFiles(pid_t(panel.process.processId()));
        QVERIFY(!mapped.empty());
        for (const std::string &file : mapped) {
            QVERIFY2(file.find("libQt6Gui") == std::string::npos
                         && file.find("libQt6Widgets") == std::string::npos
                         && file.find("/platforms/") == std::string::npos,
                     file.c_str());
        }

        panel.process.terminate();
        QCOMPARE(panel.exitCode(), 0);
        const QByteArray errors = panel.process.readAllStandardError();
        QVERIFY2(!errors.contains("QStandardPaths") && !errors.contains("XDG_RUNTIME_DIR"),
                 errors.constData());
        QVERIFY(deviceFree(device.slavePath()));
        QVERIFY(!QFileInfo::exists(device.lockFilePath()));
        const QList<record::Line> lines = record::read(recordPath());
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.constLast().event, QStringLiteral("exit"));
        QCOMPARE(lines.constLast().detail, QStringLiteral("SIGTERM"));
    }

    // A program that reads the device without any lock (socat, as root)
    // beside the service: the two split the device's bytes. The panel says
    // so once, and goes on: no loss, no restart, no spinning.
    void anotherReaderBesideIt()
    {
        PtyDevice device;
        HeadlessRun panel(
            {QStringLiteral("--port"), device.slavePath(), QStringLiteral("--log"), recordPath()});
        QTRY_VERIFY_WITH_TIMEOUT(events(recordPath()).contains(QStringLiteral("grab")), 10000);
        QProcess reader;
        reader.setChildProcessModifier([] { closeInheritedFds(); });
        reader.start(QStringLiteral("socat"),
                     {QStringLiteral("-u"), device.slavePath() + QStringLiteral(",raw"),
                      QStringLiteral("OPEN:/dev/null")});
        QVERIFY2(reader.waitForStarted(), "socat is not installed (apt-get install socat)");

        const qint64 pid = panel.process.processId();
        const double cpuBefore = process_probe::cpuSeconds(pid_t(pid));
        QElapsedTimer running;
        running.start();
        // A report every 250 ms, each byte on its own: every byte wakes both
        // readers, and each time either may be first. On a busy machine one
        // may win many times in a row: the reports go on until the panel has
        // lost a race (at least 8 s of them, at most 60 s).
        const auto splitSeen = [this] {
            return !record::of(record::read(recordPath()), QStringLiteral("split")).isEmpty();
        };
        for (int i = 0; i < 240 && (i < 32 || !splitSeen()); ++i) {
            for (const char byte : i % 2 ? wire::reportOn : wire::reportOff) {
                device.write(QByteArray(1, byte));
                QTest::qWait(2);
            }
            QTest::qWait(250 - 2 * int(wire::reportOn.size()));
            device.readAvailable();
        }
        const double cpuUsed = process_probe::cpuSeconds(pid_t(pid)) - cpuBefore;
        const double seconds = double(running.elapsed()) / 1000;
        stopProcess(reader);

        qInfo("beside another reader: %.2f s CPU in %.0f s", cpuUsed, seconds);
        QCOMPARE(panel.process.state(), QProcess::Running);
        // Spinning on the line would take a core; an eighth is ample.
        QVERIFY2(cpuUsed < seconds / 8,
                 qPrintable(QStringLiteral("%1 s CPU in %2 s").arg(cpuUsed).arg(seconds)));
        const QList<record::Line> lines = record::read(recordPath());
        QVERIFY(!record::events(lines).contains(QStringLiteral("lost")));
        const QStringList split = record::of(lines, QStringLiteral("split"));
        QCOMPARE(split.size(), 1);
        QCOMPARE(split.constFirst(), device.slavePath()
                                         + QStringLiteral(": another program reads this line: "
                                                          "bytes are split"));
        // Alone again on the line, the panel follows every report (the first
        // one off: it may or may not have had the last report on).
        device.write(wire::reportOff);
        device.readUntilQuiet(300);
        device.write(wire::reportOn);
        QCOMPARE(device.readAnswer(12), wire::followOn);

        panel.process.terminate();
        QCOMPARE(panel.exitCode(), 0);
        const QString stderrText = QString::fromLocal8Bit(panel.process.readAllStandardError());
        QCOMPARE(stderrText.count(QStringLiteral("another program reads this line")), 1);
    }

    void tellsTheServiceManager()
    {
        PtyDevice device;
        NotifyListener manager;
        QVERIFY(manager.isValid());
        QProcessEnvironment environment = serviceEnvironment();
        environment.insert(QStringLiteral("NOTIFY_SOCKET"), manager.path());
        environment.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("1000000"));
        HeadlessRun panel({QStringLiteral("--port"), device.slavePath()}, environment);

        const QByteArray ready = manager.waitFor("READY", "1", 10000);
        QVERIFY2(!ready.isEmpty(), manager.messages().join("|").constData());
        QVERIFY(NotifyListener::field(ready, "STATUS").contains(device.slavePath().toUtf8()));

        // Half the limit: a second's limit gets a ping every 500 ms.
        QTRY_VERIFY_WITH_TIMEOUT(manager.count("WATCHDOG=1") >= 3, 2500);

        panel.process.terminate();
        QVERIFY(!manager.waitFor("STOPPING", "1").isEmpty());
        QCOMPARE(panel.exitCode(), 0);
    }

    // What a service manager must see as a failure, to restart the panel.
    void failsWhereItCannotWork_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("device held by another program") << "held";
        QTest::newRow("device gone after the grab") << "gone";
        QTest::newRow("record cannot be written") << "record";
    }

    void failsWhereItCannotWork()
    {
        QFETCH(QString, how);
        PtyDevice device;
        int holder = -1;
        if (how == QLatin1String("held")) {
            holder = ::open(device.slavePath().toLocal8Bit().constData(),
                            O_RDWR | O_NOCTTY | O_CLOEXEC);
            QVERIFY(holder >= 0 && ::flock(holder, LOCK_EX | LOCK_NB) == 0);
        }
        const QString record = how == QLatin1String("record")
                                   ? dir.filePath(QStringLiteral("no-such-folder/record.log"))
                                   : recordPath();
        NotifyListener manager;
        QVERIFY(manager.isValid());
        QProcessEnvironment environment = serviceEnvironment();
        environment.insert(QStringLiteral("NOTIFY_SOCKET"), manager.path());
        HeadlessRun panel(
            {QStringLiteral("--port"), device.slavePath(), QStringLiteral("--log"), record},
            environment);
        if (how == QLatin1String("gone")) {
            QTRY_VERIFY_WITH_TIMEOUT(events(record).contains(QStringLiteral("grab")), 10000);
            device.hangUp();
        }

        QCOMPARE(panel.exitCode(), 1);
        const QString stderrText = QString::fromLocal8Bit(panel.process.readAllStandardError());
        if (how == QLatin1String("held")) {
            QVERIFY2(stderrText.contains(device.slavePath()), qPrintable(stderrText));
            QVERIFY(events(record).contains(QStringLiteral("refused")));
            // The manager's status says why, not merely that it failed.
            const QByteArray status = NotifyListener::field(manager.waitFor("STATUS"), "STATUS");
            QVERIFY2(status.contains(device.slavePath().toUtf8()) && status.contains("in use"),
                     manager.messages().join("|").constData());
        } else if (how == QLatin1String("gone")) {
            QVERIFY(events(record).contains(QStringLiteral("lost")));
        } else {
            QVERIFY2(stderrText.contains(record), qPrintable(stderrText));
        }
        if (holder >= 0)
            ::close(holder);
    }

    // A service manager may stop the panel at any moment, the first
    // milliseconds too: from the moment its own code runs (before the
    // libraries' initialisers, long before main) it ends as on any signal,
    // with nothing held. Before that, while the loader maps and relocates
    // the libraries (up to some 30 ms on a loaded machine), the kernel's
    // default ends it, which holds nothing yet and which a service manager
    // counts as a clean stop. So the delay counts from when it claims the
    // signal.
    void signalDuringTheStartEndsIt_data()
    {
        QTest::addColumn<int>("afterMs");
        for (const int ms : {0, 10, 30, 60})
            QTest::addRow("SIGTERM %d ms after it claims the signal", ms) << ms;
    }

    void signalDuringTheStartEndsIt()
    {
        QFETCH(int, afterMs);
        PtyDevice device;
        HeadlessRun panel(
            {QStringLiteral("--port"), device.slavePath(), QStringLiteral("--log"), recordPath()});
        QVERIFY(panel.process.waitForStarted());
        const pid_t pid = pid_t(panel.process.processId());
        QDeadlineTimer deadline(10000);
        while (!process_probe::catchesSignal(pid, SIGTERM) && !deadline.hasExpired())
            ::usleep(200);
        QVERIFY(process_probe::catchesSignal(pid, SIGTERM));
        // Before it claims the signal it must hold nothing a signal could leave behind.
        QVERIFY(!process_probe::hasOpen(pid, device.slavePath().toStdString()));
        QVERIFY(!QFileInfo::exists(device.lockFilePath()));
        ::usleep(useconds_t(afterMs) * 1000);
        ::kill(pid, SIGTERM);
        QCOMPARE(panel.exitCode(10000), 0);
        QVERIFY(deviceFree(device.slavePath()));
        QVERIFY(!QFileInfo::exists(device.lockFilePath()));
    }
};

QTEST_GUILESS_MAIN(tst_headless)
#include "tst_headless.moc"
