// The built panel beside the programs an operator has on the same machine:
// picocom holding the device, the device vanishing and coming back under its
// name, and why a grab was refused, on stderr.
#include "adapter_under_link.h"
#include "child_process.h"
#include "panel_session.h"
#include "picocom_process.h"
#include "process_probe.h"
#include "vocabulary/log_lines.h"
#include "vocabulary/wire.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

using logLine::asCopied;
using logLine::grabbed;
using logLine::lost;
using logLine::refused;
using logLine::released;

namespace {

// Whether the bytes begin with a command for one of the switched channels.
bool startsWithCommand(const QByteArray &bytes)
{
    return !wire::commands(bytes.left(6)).isEmpty();
}

// The built panel where any user may run it. The build tree may lie where
// only its owner can enter, as a clone in root's home (mode 0700) does, so the
// copy goes to a folder of its own under /tmp (not $TMPDIR, which may be as
// private), open to everyone and removed with this object.
class ProgramForEveryone
{
public:
    explicit ProgramForEveryone(const QString &program)
        : m_dir(QStringLiteral("/tmp/relaypanel-program-XXXXXX"))
    {
        constexpr QFileDevice::Permissions everyone = QFileDevice::ReadOwner
                                                      | QFileDevice::WriteOwner
                                                      | QFileDevice::ExeOwner
                                                      | QFileDevice::ReadGroup
                                                      | QFileDevice::ExeGroup
                                                      | QFileDevice::ReadOther
                                                      | QFileDevice::ExeOther;
        const QString copy = m_dir.filePath(QFileInfo(program).fileName());
        if (!m_dir.isValid())
            m_error = QStringLiteral("no folder for the copy: ") + m_dir.errorString();
        else if (!QFile::setPermissions(m_dir.path(), everyone))
            m_error = QStringLiteral("cannot open ") + m_dir.path()
                      + QStringLiteral(" to everyone");
        else if (!QFile::copy(program, copy))
            m_error = QStringLiteral("cannot copy ") + program + QStringLiteral(" to ") + copy;
        else if (!QFile::setPermissions(copy, everyone))
            m_error = QStringLiteral("cannot let everyone run ") + copy;
        else
            m_path = copy;
    }

    // Empty when the copy could not be made; error() tells why.
    QString path() const { return m_path; }
    QString folder() const { return m_dir.path(); }
    QString error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_error;
};

// The panel with no window system to show, for what it says on stderr; as
// another user through runuser, from a copy that user can run, in the copy's
// folder. Off the desktop bus, which it would otherwise miss here out loud.
class HeadlessPanel
{
public:
    explicit HeadlessPanel(const QString &device) { start(device); }
    HeadlessPanel(const QString &device, const QString &user, const ProgramForEveryone &program)
    {
        m_process.setWorkingDirectory(program.folder());
        start(device, {QStringLiteral("-u"), user, QStringLiteral("--"), program.path(),
                       QStringLiteral("--no-bus")});
    }
    ~HeadlessPanel() { stopProcess(m_process); }

    qint64 pid() const { return m_process.processId(); }

    // The lines on stderr that start with the program's name, once the
    // first has come and the panel has gone quiet after it.
    QStringList explanations()
    {
        QDeadlineTimer deadline(20000);
        while (!m_err.contains("relaypanel: ") && !deadline.hasExpired()
               && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(100);
            m_err += m_process.readAllStandardError();
        }
        while (m_process.waitForReadyRead(500))
            m_err += m_process.readAllStandardError();
        m_err += m_process.readAllStandardError();
        QStringList found;
        for (const QByteArray &line : m_err.split('\n')) {
            if (line.startsWith("relaypanel: "))
                found << QString::fromUtf8(line);
        }
        return found;
    }
    QByteArray stderrText() const { return m_err; }

private:
    // Runs the built panel on device, or with runuserArgs runuser instead.
    void start(const QString &device, const QStringList &runuserArgs = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("RELAYPANEL_COM3"), device);
        m_process.setProcessEnvironment(env);
        // The test's pseudo-terminals stay the test's.
        m_process.setChildProcessModifier([] { closeInheritedFds(); });
        if (runuserArgs.isEmpty())
            m_process.start(QStringLiteral(RELAYPANEL_EXECUTABLE), {QStringLiteral("--no-bus")});
        else
            m_process.start(QStringLiteral("runuser"), runuserArgs);
    }

    QProcess m_process;
    QByteArray m_err;
};

} // namespace

class tst_e2e_field : public QObject
{
    Q_OBJECT

    VirtualScreen screen;
    std::unique_ptr<PanelSession> panel;

    std::unique_ptr<PanelSession> newPanel()
    {
        return std::make_unique<PanelSession>(screen, QStringLiteral(RELAYPANEL_EXECUTABLE));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(PicocomProcess::isInstalled(),
                 "picocom is not installed (apt-get install picocom)");
        QString why;
        QVERIFY2(screen.start(&why), qPrintable(why));
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && panel)
            panel->reportFailure();
        panel.reset();
    }

    void cleanupTestCase() { screen.stop(); }

    void picocomAndThePanelExcludeEachOther()
    {
        if (geteuid() != 0)
            QSKIP("running picocom as an ordinary user needs root");
        panel = newPanel();
        PtyDevice &device = panel->device();
        const QString slave = device.slavePath();

        // picocom was there first: the panel is refused and sends nothing.
        PicocomProcess picocom;
        QString why;
        QVERIFY2(picocom.hold(slave, &why), qPrintable(why));
        VERIFY_PANEL(panel, launch());
        QCOMPARE(panel->textOf(QStringLiteral("Memo1")), refused);
        QVERIFY(!panel->holds(slave));
        VERIFY_PANEL(panel, click(QStringLiteral("Button2")));
        QCOMPARE(device.readUntilQuiet(300, 3000), QByteArray());

        // picocom lets go: the panel gets the device.
        QVERIFY(picocom.quit());
        VERIFY_PANEL(panel, click(QStringLiteral("Button8")));
        QTRY_VERIFY_WITH_TIMEOUT(panel->holds(slave), 5000);
        QCOMPARE(panel->textOf(QStringLiteral("Memo1")), asCopied({refused, grabbed}));
        VERIFY_PANEL(panel, click(QStringLiteral("Button2")));
        QCOMPARE(device.readAnswer(6), wire::channel11.on);

        // While the panel holds it, picocom gets nothing, as root or not.
        QVERIFY(device.openToEveryone());
        for (const QString &user : {QString(), QStringLiteral("nobody")}) {
            const PicocomProcess::Attempt attempt = PicocomProcess::tryOnce(slave, user);
            QVERIFY2(!attempt.gotDevice, attempt.output.constData());
        }

        // The panel lets go: picocom gets the device, the panel's next grab is
        // refused.
        VERIFY_PANEL(panel, click(QStringLiteral("Button1")));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->holds(slave), 5000);
        PicocomProcess nobodys(QStringLiteral("nobody"));
        QVERIFY2(nobodys.hold(slave, &why), qPrintable(why));
        VERIFY_PANEL(panel, click(QStringLiteral("Button8")));
        QCOMPARE(panel->textOf(QStringLiteral("Memo1")),
                 asCopied({refused, grabbed, released, refused}));
        QVERIFY(!panel->holds(slave));
    }

    void deviceLossIsLoggedOnce()
    {
        AdapterUnderLink adapter;
        QVERIFY(adapter.plugIn());
        PtyDevice &device = adapter.device();
        panel = newPanel();
        VERIFY_PANEL(panel, launch({{QStringLiteral("RELAYPANEL_COM3"), adapter.path()}}));
        QCOMPARE(panel->textOf(QStringLiteral("Memo1")), grabbed);
        // Both blink timers run (every second, as the fields' "1" is not
        // applied at start) and go on running through the loss.
        VERIFY_PANEL(panel, click(QStringLiteral("Button6")));
        QVERIFY(startsWithCommand(device.readAtLeast(6, 3000)));

        const QByteArray lossLine = logLine::explanationLine(
                                        adapter.path(),
                                        logLine::reason::lost(QStringLiteral("the device hung up")))
                                        .toUtf8();
        adapter.pull();
        QTRY_VERIFY_WITH_TIMEOUT(panel->output().contains(lossLine), 1000);
        QCOMPARE(panel->textOf(QStringLiteral("Memo1")), asCopied({grabbed, lost}));
        QVERIFY(!panel->holds(device.slavePath()));

        // No grab by itself when the device is back: the operator grabs.
        QVERIFY(adapter.plugIn());
        PtyDevice &replugged = adapter.device();
        VERIFY_PANEL(panel, click(QStringLiteral("Button8")));
        QTRY_VERIFY_WITH_TIMEOUT(panel->holds(replugged.slavePath()), 5000);
        // The timers kept running: their commands reach the new device
        // without a click on "On".
        QVERIFY(startsWithCommand(replugged.readAtLeast(6, 3000)));
        VERIFY_PANEL(panel, click(QStringLiteral("Button7")));
        replugged.readUntilQuiet(1500, 5000);
        VERIFY_PANEL(panel, click(QStringLiteral("Button2")));
        QCOMPARE(replugged.readAnswer(6), wire::channel11.on);

        // A release is no loss, nor is the device going after it.
        VERIFY_PANEL(panel, click(QStringLiteral("Button1")));
        adapter.pull();
        QCOMPARE(panel->textOf(QStringLiteral("Memo1")),
                 asCopied({grabbed, lost, grabbed, released}));
        QCOMPARE(panel->output().count(lossLine), 1);
    }

    void refusedGrabIsExplainedOnStderr_data()
    {
        QTest::addColumn<QString>("situation");
        // clang-format off
        QTest::newRow("missing device") << "missing";
        QTest::newRow("no permission") << "no access";
        QTest::newRow("held by picocom") << "picocom";
        QTest::newRow("held by a panel under another name") << "panel";
        // clang-format on
    }

    void refusedGrabIsExplainedOnStderr()
    {
        QFETCH(QString, situation);
        PtyDevice device;
        QString path = device.slavePath();
        QString user;
        QString reason;
        PicocomProcess picocom;
        std::unique_ptr<HeadlessPanel> holder;
        std::unique_ptr<ProgramForEveryone> program;
        QTemporaryDir dir;
        if (situation == QLatin1String("missing")) {
            path = missingDevicePath;
            reason = logLine::reason::missing;
        } else if (situation == QLatin1String("no access")) {
            if (geteuid() != 0)
                QSKIP("running the panel as an ordinary user needs root");
            user = QStringLiteral("nobody");
            program = std::make_unique<ProgramForEveryone>(QStringLiteral(RELAYPANEL_EXECUTABLE));
            QVERIFY2(!program->path().isEmpty(), qPrintable(program->error()));
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            reason = logLine::reason::noAccess;
        } else if (situation == QLatin1String("picocom")) {
            QString why;
            QVERIFY2(picocom.hold(path, &why), qPrintable(why));
            reason = logLine::reason::inUse(QStringLiteral("picocom"), picocom.pid());
        } else {
            const QString link = dir.filePath(QStringLiteral("relay-adapter"));
            QVERIFY(QFile::link(path, link));
            holder = std::make_unique<HeadlessPanel>(link);
            QTRY_VERIFY_WITH_TIMEOUT(
                process_probe::hasOpen(pid_t(holder->pid()), path.toStdString()), 20000);
            reason = logLine::reason::inUse(QStringLiteral("relaypanel"), holder->pid());
        }

        HeadlessPanel refusedPanel = user.isEmpty() ? HeadlessPanel(path)
                                                    : HeadlessPanel(path, user, *program);
        const QStringList said = refusedPanel.explanations();
        QVERIFY2(said.size() == 1, refusedPanel.stderrText().constData());
        QCOMPARE(said.first(), logLine::explanationLine(path, reason));
    }
};

QTEST_GUILESS_MAIN(tst_e2e_field)
#include "tst_field.moc"
