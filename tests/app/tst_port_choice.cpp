// Which device the panel takes as COM3, proven by the pseudo-terminal the
// built panel holds once it has started. Each source names its own pty, so
// the one held tells which source won. The panel runs offscreen, given the
// platform as Qt's own option, with no display in its environment.

#include "headless_panel.h"
#include "process_probe.h"
#include "pty_device.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <array>

namespace {

const QString defaultDevice = QStringLiteral("/dev/ttyS2");

enum CaseFlag { UnreadableUserFile = 1, UserFolderUnderHome = 2 };

// {cli}, {env}, {user} and {system} stand for four pseudo-terminals.
struct Case
{
    const char *name;
    const char *port; // the --port value; nullptr: no --port
    const char *environment; // RELAYPANEL_COM3; nullptr: unset
    const char *userFile; // the user's relaypanel.conf; nullptr: none
    const char *systemFile; // the system's
    int flags;
    const char *expected; // the device the panel opens
    const char *badFile; // "user" or "system": the file stderr complains of
    const char *complaint; // what it says is wrong
};

const Case cases[] = {
    {"--port first", "{cli}", "{env}", "port={user}", "port={system}", 0, "{cli}", nullptr,
     nullptr},
    {"RELAYPANEL_COM3 next", nullptr, "{env}", "port={user}", "port={system}", 0, "{env}", nullptr,
     nullptr},
    {"user file next, a single line", nullptr, nullptr, "port={user}", "port={system}", 0, "{user}",
     nullptr, nullptr},
    {"user file under ~/.config without XDG_CONFIG_HOME", nullptr, nullptr, "port={user}\n",
     "port={system}", UserFolderUnderHome, "{user}", nullptr, nullptr},
    {"system file next, second in XDG_CONFIG_DIRS", nullptr, nullptr, nullptr,
     "# the panel's device\n[General]\nport={system}\n", 0, "{system}", nullptr, nullptr},
    {"nothing set: /dev/ttyS2", nullptr, nullptr, nullptr, nullptr, 0, "/dev/ttyS2", nullptr,
     nullptr},

    {"unreadable user file", nullptr, nullptr, "port={user}\n", "port={system}\n",
     UnreadableUserFile, "{system}", "user", "cannot read it (Permission denied)"},
    {"user file without a port key", nullptr, nullptr, "baud=9600\n[serial]\nport={user}\n",
     "port={system}\n", 0, "{system}", "user", "it has none of the lines port=, log="},
    {"user file with an empty port", nullptr, nullptr, "port=\n", "port={system}\n", 0, "{system}",
     "user", "its port= value is empty"},
    {"user file with a comma in the port", nullptr, nullptr, "port={user},{env}\n",
     "port={system}\n", 0, "{system}", "user", "holds a comma"},
    {"bad system file: /dev/ttyS2", nullptr, nullptr, nullptr, "port=\n", 0, "/dev/ttyS2", "system",
     "its port= value is empty"},
};

bool writeFile(const QString &path, const QString &content)
{
    QFile f(path);
    return QDir().mkpath(QFileInfo(path).path()) && f.open(QIODevice::WriteOnly)
           && f.write(content.toUtf8()) == content.toUtf8().size();
}

// The panel as an operator runs it: without root's power to read past file
// permissions, so that a file of mode 0000 is unreadable to it even when the
// tests run as root. (Not as another user: a stale lock file root left in
// /run/lock would keep that user off the pseudo-terminal.)
void withoutPowerOverFilePermissions(QProcess &process)
{
    process.setChildProcessModifier([] {
        // Fails harmlessly for an ordinary user, who has neither.
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    });
}

QStringList linesMentioning(const QString &text, const QString &part)
{
    QStringList found;
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (line.contains(part))
            found << line;
    return found;
}

} // namespace

class TestPortChoice : public QObject
{
    Q_OBJECT
private slots:
    void precedence_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(cases)); ++i)
            // clang-format off
            QTest::newRow(cases[i].name) << i;
        // clang-format on
    }

    void precedence()
    {
        QFETCH(int, index);
        const Case &c = cases[index];

        std::array<PtyDevice, 4> ptys;
        const QStringList tokens{"{cli}", "{env}", "{user}", "{system}"};
        const auto fill = [&](const char *text) {
            QString s = QString::fromUtf8(text);
            for (int i = 0; i < 4; ++i)
                s.replace(tokens[i], ptys[i].slavePath());
            return s;
        };
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString home = root.filePath(QStringLiteral("home"));
        const QString userFolder = (c.flags & UserFolderUnderHome)
                                       ? home + QStringLiteral("/.config")
                                       : root.filePath(QStringLiteral("config"));
        const QString systemFolder = root.filePath(QStringLiteral("xdg"));
        const QString userFile = userFolder + QStringLiteral("/relaypanel/relaypanel.conf");
        const QString systemFile = systemFolder + QStringLiteral("/relaypanel/relaypanel.conf");
        QVERIFY(QDir().mkpath(home));
        if (c.userFile)
            QVERIFY(writeFile(userFile, fill(c.userFile)));
        if (c.flags & UnreadableUserFile)
            QVERIFY(QFile::setPermissions(userFile, {}));
        if (c.systemFile)
            QVERIFY(writeFile(systemFile, fill(c.systemFile)));

        QProcessEnvironment env = environmentWithoutDisplay();
        env.insert(QStringLiteral("HOME"), home);
        if (c.flags & UserFolderUnderHome)
            env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        else
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), userFolder);
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"),
                   root.filePath(QStringLiteral("no-such-folder")) + QLatin1Char(':')
                       + systemFolder);
        env.remove(QStringLiteral("RELAYPANEL_COM3"));
        if (c.environment)
            env.insert(QStringLiteral("RELAYPANEL_COM3"), fill(c.environment));

        QStringList args{QStringLiteral("-platform"), QStringLiteral("offscreen")};
        if (c.port)
            args << QStringLiteral("--port") << fill(c.port);

        const QString expected = fill(c.expected);
        const QString stderrText = expected == defaultDevice
                                       ? runTraced(env, args, ptys)
                                       : runHolding(env, args, ptys, expected);
        if (QTest::currentTestFailed())
            return;

        const QStringList complaints = linesMentioning(stderrText,
                                                       QStringLiteral("relaypanel.conf"));
        if (!c.badFile) {
            QVERIFY2(complaints.isEmpty(), qPrintable(stderrText));
            return;
        }
        const QString badFile = QString::fromLatin1(c.badFile) == QLatin1String("user")
                                    ? userFile
                                    : systemFile;
        // One line, though a failed grab asks the sources twice.
        QCOMPARE(complaints.size(), 1);
        QVERIFY2(complaints[0].startsWith(QStringLiteral("relaypanel: ")),
                 qPrintable(complaints[0]));
        QVERIFY2(complaints[0].contains(badFile), qPrintable(complaints[0]));
        QVERIFY2(complaints[0].contains(QString::fromUtf8(c.complaint)), qPrintable(complaints[0]));
    }

private:
    // Starts the panel, waits until it holds expected, checks it holds none
    // of the other ptys; gives what it printed on stderr.
    QString runHolding(const QProcessEnvironment &env, const QStringList &args,
                       const std::array<PtyDevice, 4> &ptys, const QString &expected)
    {
        const PtyDevice &device = *std::find_if(
            ptys.begin(), ptys.end(),
            [&](const PtyDevice &pty) { return pty.slavePath() == expected; });
        QProcess panel;
        panel.setProcessEnvironment(env);
        withoutPowerOverFilePermissions(panel);
        panel.start(QStringLiteral(RELAYPANEL_EXECUTABLE), args);
        [&] { QVERIFY2(panel.waitForStarted(10000), qPrintable(panel.errorString())); }();
        const pid_t pid = pid_t(panel.processId());

        // Held once the grab is over: the device open and its lock file
        // naming the panel. The device opens first; a kill in between could
        // leave the lock half made (an empty LCK file, or QLockFile's empty
        // .rmlock beside a stale one), and the serial module would refuse
        // that device number to whoever gets it next, in this suite or
        // another, for half a minute.
        const auto holds = [&] {
            return process_probe::hasOpen(pid, expected.toStdString())
                   && device.lockFilePid() == pid;
        };
        QDeadlineTimer deadline(20000);
        while (!holds() && !deadline.hasExpired() && panel.state() == QProcess::Running)
            panel.waitForFinished(20);
        const bool held = holds();
        const qint64 lockPid = device.lockFilePid();
        QStringList othersHeld;
        for (const PtyDevice &pty : ptys)
            if (pty.slavePath() != expected
                && process_probe::hasOpen(pid, pty.slavePath().toStdString()))
                othersHeld << pty.slavePath();

        panel.kill();
        panel.waitForFinished(10000);
        // The device is still the test's, so the lock file is the killed
        // panel's alone: it goes, rather than lie stale for the next program.
        if (lockPid == pid)
            QFile::remove(device.lockFilePath());
        const QString err = QString::fromLocal8Bit(panel.readAllStandardError());
        [&] {
            QVERIFY2(held,
                     qPrintable(
                         QStringLiteral("the panel did not open %1 and lock it (lock file pid %2, "
                                        "panel %3); stderr:\n%4")
                             .arg(expected)
                             .arg(lockPid)
                             .arg(pid)
                             .arg(err)));
            QVERIFY2(othersHeld.isEmpty(), qPrintable(othersHeld.join(QLatin1Char(' '))));
        }();
        return err;
    }

    // The default device is missing here, so there is nothing to hold: the
    // panel runs under strace, which shows it opening /dev/ttyS2 and none of
    // the ptys.
    QString runTraced(const QProcessEnvironment &env, const QStringList &args,
                      const std::array<PtyDevice, 4> &ptys)
    {
        QTemporaryDir traceFolder;
        const QString tracePath = traceFolder.filePath(QStringLiteral("trace"));
        QProcess strace;
        strace.setProcessEnvironment(env);
        withoutPowerOverFilePermissions(strace);
        strace.start(QStringLiteral("strace"),
                     QStringList{"-f", "-qq", "-e", "trace=openat", "-o", tracePath,
                                 QStringLiteral(RELAYPANEL_EXECUTABLE)}
                         + args);
        [&] { QVERIFY2(strace.waitForStarted(10000), qPrintable(strace.errorString())); }();

        const QByteArray opensDefault = '"' + defaultDevice.toUtf8() + '"';
        QByteArray trace;
        QDeadlineTimer deadline(20000);
        while (!trace.contains(opensDefault) && !deadline.hasExpired()
               && strace.state() == QProcess::Running) {
            strace.waitForFinished(20);
            QFile f(tracePath);
            if (f.open(QIODevice::ReadOnly))
                trace = f.readAll();
        }
        // strace leaves its tracee running when it goes itself: end the
        // panel, whose pid starts every line of the trace.
        const pid_t panelPid = pid_t(trace.left(trace.indexOf(' ')).toLong());
        if (panelPid > 0)
            ::kill(panelPid, SIGKILL);
        strace.waitForFinished(10000);
        const QString err = QString::fromLocal8Bit(strace.readAllStandardError());
        [&] {
            QVERIFY2(trace.contains(opensDefault),
                     qPrintable(QStringLiteral("the panel did not try %1; stderr:\n%2")
                                    .arg(defaultDevice, err)));
            for (const PtyDevice &pty : ptys)
                QVERIFY2(!trace.contains('"' + pty.slavePath().toUtf8() + '"'),
                         qPrintable(pty.slavePath()));
        }();
        return err;
    }
};

QTEST_GUILESS_MAIN(TestPortChoice)
#include "tst_port_choice.moc"
