// relaypanel --check, the built programs as an operator runs them over SSH:
// a real pseudo-terminal as the device, picocom and agetty beside it,
// another user through setpriv, and a group database, a unit folder and a
// journal of the test's own in mount namespaces of their own. The check
// looks without touching: the device sees no open, no byte and no lock.
#include "child_process.h"
#include "headless_panel.h"
#include "journal_listener.h"
#include "mosquitto_broker.h"
#include "mqtt_client.h"
#include "picocom_process.h"
#include "process_probe.h"
#include "pty_device.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString windowProgram = QStringLiteral(RELAYPANEL_EXECUTABLE);
const QString headlessProgram = QStringLiteral(RELAYPANEL_HEADLESS_EXECUTABLE);

struct Check
{
    int exitCode = -1; // -1: it did not finish, or crashed
    QStringList lines; // stdout
    QString errors; // stderr

    // The line about what ("device /dev/pts/3"); empty when there is none.
    QString line(const QString &what) const
    {
        for (const QString &line : lines) {
            if (line.startsWith(what + QLatin1Char(':')))
                return line;
        }
        return {};
    }
    bool hasLineStarting(const QString &text) const
    {
        for (const QString &line : lines) {
            if (line.startsWith(text))
                return true;
        }
        return false;
    }
    QString all() const { return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + errors; }
};

Check run(const QString &program, const QStringList &arguments,
          const QProcessEnvironment &environment = serviceEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { closeInheritedFds(); });
    process.start(program, arguments);
    Check check;
    if (!process.waitForFinished(60000)) {
        stopProcess(process);
        return check;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        check.exitCode = process.exitCode();
    check.lines = QString::fromLocal8Bit(process.readAllStandardOutput())
                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    check.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return check;
}

Check checkOf(const QStringList &arguments,
              const QProcessEnvironment &environment = serviceEnvironment())
{
    return run(headlessProgram, QStringList{QStringLiteral("--check")} + arguments, environment);
}

// Runs script with sh in a mount namespace of its own, its arguments after
// it ("$@"), so that what it mounts is seen by the program it ends in and
// by nothing else.
Check inMountNamespace(const QString &script, const QStringList &arguments,
                       const QProcessEnvironment &environment = serviceEnvironment())
{
    return run(QStringLiteral("unshare"),
               QStringList{QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-ec"),
                           script, QStringLiteral("sh")}
                   + arguments,
               environment);
}

// Runs script with sh in this namespace, its arguments after it ("$@").
Check inThisNamespace(const QString &script, const QStringList &arguments,
                      const QProcessEnvironment &environment = serviceEnvironment())
{
    return run(QStringLiteral("sh"),
               QStringList{QStringLiteral("-ec"), script, QStringLiteral("sh")} + arguments,
               environment);
}

// Why a mount namespace whose mounts stay in it cannot be had here (under
// chroot / is no mount point, and cannot be made private); empty when it
// can.
QString privateMountsUnavailable()
{
    static const QString why = [] {
        const Check probe = inMountNamespace(QStringLiteral("true"), {});
        return probe.exitCode == 0 ? QString() : probe.errors.trimmed();
    }();
    return why;
}

// What inotify sees happen to a file: whoever opens, reads, writes or
// changes it.
class FileWatch
{
public:
    explicit FileWatch(const QString &path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_watching = m_fd >= 0
                     && inotify_add_watch(m_fd, QFile::encodeName(path).constData(),
                                          IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB)
                            >= 0;
    }
    ~FileWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isWatching() const { return m_watching; }
    // The events since the last call, in words.
    QStringList events()
    {
        QStringList seen;
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->mask & IN_OPEN)
                    seen << QStringLiteral("open");
                if (event->mask & IN_ACCESS)
                    seen << QStringLiteral("read");
                if (event->mask & IN_MODIFY)
                    seen << QStringLiteral("write");
                if (event->mask & IN_ATTRIB)
                    seen << QStringLiteral("attributes");
                at += sizeof(inotify_event) + event->len;
            }
        }
        return seen;
    }

private:
    int m_fd;
    bool m_watching = false;
};

gid_t groupId(const char *name)
{
    const group *entry = ::getgrnam(name);
    return entry ? entry->gr_gid : gid_t(-1);
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
           && file.write(content) == content.size();
}

// The group database with user added to group.
QByteArray groupFileWith(const QByteArray &group, const QByteArray &user)
{
    QFile file(QStringLiteral("/etc/group"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray &line : lines) {
        if (!line.startsWith(group + ':'))
            continue;
        line += line.endsWith(':') ? user : ',' + user;
    }
    return lines.join('\n');
}

} // namespace

class TestCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Acceptance: a free device is no problem, and the check neither opens
    // it nor writes to it nor leaves a lock. Both programs answer, neither
    // needs a display.
    void freeDeviceIsUntouched_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("relaypanel") << windowProgram;
        QTest::newRow("relaypaneld") << headlessProgram;
    }

    void freeDeviceIsUntouched()
    {
        QFETCH(QString, program);
        PtyDevice device;
        const QString path = device.slavePath();
        FileWatch watch(path);
        QVERIFY(watch.isWatching());

        const Check check = run(program,
                                {QStringLiteral("--check"), QStringLiteral("--port"), path});
        QVERIFY2(check.exitCode == 0, qPrintable(check.all()));
        QCOMPARE(check.line(QStringLiteral("port")),
                 QStringLiteral("port: ok, %1 (command line)").arg(path));
        QVERIFY2(check.line(QStringLiteral("device ") + path)
                     .startsWith(QStringLiteral("device %1: ok, a terminal").arg(path)),
                 qPrintable(check.all()));
        QVERIFY2(check.line(QStringLiteral("holder of ") + path).contains(QStringLiteral(": ok")),
                 qPrintable(check.all()));
        QCOMPARE(check.lines.constLast(), QStringLiteral("no problem found"));
        QVERIFY2(!check.errors.contains(QStringLiteral("QApplication"))
                     && !check.errors.contains(QStringLiteral("display")),
                 qPrintable(check.errors));

        // Nothing reached the device, nobody opened it, no lock is left.
        QCOMPARE(device.readAvailable(), QByteArray());
        QCOMPARE(watch.events(), QStringList());
        QVERIFY(!QFileInfo::exists(device.lockFilePath()));
        // The watch does see an open: the silence above means something.
        const int opened = ::open(QFile::encodeName(path).constData(),
                                  O_RDONLY | O_NOCTTY | O_NONBLOCK);
        QVERIFY(opened >= 0);
        ::close(opened);
        QVERIFY(watch.events().contains(QStringLiteral("open")));
    }

    // The brokers, looked at without the panel being seen there: one where
    // nobody listens is named with its host and port; one that answers
    // says which protocol it speaks, and holds nothing of the panel's.
    void brokers()
    {
        PtyDevice device;
        MosquittoBroker answering, silent;
        QVERIFY(answering.start());
        MqttClient plant(answering.port(), {QStringLiteral("relaypanel/#")});
        QVERIFY(plant.waitConnected());

        const Check both = checkOf({QStringLiteral("--port"), device.slavePath(),
                                    QStringLiteral("--mqtt-id"), QStringLiteral("chk1"),
                                    QStringLiteral("--mqtt"), answering.url()});
        QVERIFY2(both.exitCode == 0, qPrintable(both.all()));
        QVERIFY2(both.hasLineStarting(QStringLiteral("broker %1 (as chk1, MQTT 5): ok")
                                          .arg(answering.url())),
                 qPrintable(both.all()));

        const Check one = checkOf({QStringLiteral("--port"), device.slavePath(),
                                   QStringLiteral("--mqtt-id"), QStringLiteral("chk1"),
                                   QStringLiteral("--mqtt"), silent.url()});
        QVERIFY2(one.exitCode == 1, qPrintable(one.all()));
        QVERIFY2(one.hasLineStarting(QStringLiteral("broker %1: problem: refused")
                                         .arg(silent.url())),
                 qPrintable(one.all()));

        // Nothing of the panel came to the broker: no state, no will.
        QVERIFY(!plant.waitForContaining(QStringLiteral("relaypanel/chk1/availability"), "", 500));
        QVERIFY(retainedMessages(answering.port(), QStringLiteral("relaypanel/#")).isEmpty());

        // A service's credential that others may read is refused before any
        // broker is tried, and named.
        QTemporaryDir credentials;
        const QString credential = credentials.filePath(QStringLiteral("mqtt-password"));
        QVERIFY(writeFile(credential, "secret\n"));
        QCOMPARE(::chmod(QFile::encodeName(credential).constData(), 0644), 0);
        QProcessEnvironment environment = serviceEnvironment();
        environment.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials.path());
        const Check open = checkOf({QStringLiteral("--port"), device.slavePath(),
                                    QStringLiteral("--mqtt"),
                                    QStringLiteral("mqtts://chk@127.0.0.1:%1").arg(silent.port())},
                                   environment);
        QVERIFY2(open.exitCode == 1, qPrintable(open.all()));
        QVERIFY2(open.hasLineStarting(QStringLiteral("broker password (the credential %1): problem: "
                                                     "its mode 0644 lets its group or others at it")
                                          .arg(credential)),
                 qPrintable(open.all()));
        QVERIFY(!open.all().contains(QLatin1String("secret")));
    }

    // Acceptance: what is at the port's path, and what a missing or wrong
    // one looks like.
    void deviceAtThePath_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("finding"); // {path}, {pty}, {target}

        // clang-format off
        QTest::newRow("missing") << "missing" << 1
            << "device {path}: problem: No such file or directory; --list-ports shows the serial "
               "ports this system has, --port DEVICE chooses one";
        QTest::newRow("link to a device") << "link" << 0
            << "device {path}: ok, a terminal (pty_slave), leads to {pty}";
        QTest::newRow("link to nothing") << "dangling" << 1
            << "device {path}: problem: it leads to {target}, which does not exist";
        QTest::newRow("a regular file") << "file" << 1
            << "device {path}: problem: it is a regular file, not a terminal";
        QTest::newRow("a device that is no terminal") << "null" << 1
            << "device {path}: problem: it is a character device (1:3), but no terminal";
        // clang-format on
    }

    void deviceAtThePath()
    {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, finding);
        PtyDevice device;
        QTemporaryDir here;
        QString path = here.filePath(QStringLiteral("adapter"));
        const QString target = here.filePath(QStringLiteral("unplugged"));
        if (kind == QLatin1String("missing"))
            path = missingDevicePath;
        else if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(device.slavePath(), path));
        else if (kind == QLatin1String("dangling"))
            QVERIFY(QFile::link(target, path));
        else if (kind == QLatin1String("file"))
            QVERIFY(writeFile(path, "port=/dev/ttyUSB0\n"));
        else
            path = QStringLiteral("/dev/null");

        const Check check = checkOf({QStringLiteral("--port"), path});
        QCOMPARE(check.exitCode, exitCode);
        finding.replace(QStringLiteral("{path}"), path)
            .replace(QStringLiteral("{pty}"), device.slavePath())
            .replace(QStringLiteral("{target}"), target);
        QVERIFY2(check.line(QStringLiteral("device ") + path).startsWith(finding),
                 qPrintable(check.all()));
        // Who may open a device that is not there is no question.
        QCOMPARE(check.line(QStringLiteral("access to ") + path).isEmpty(), exitCode != 0);
    }

    // Acceptance: a device of root and dialout, mode 0660, seen by a user
    // outside dialout, by one just added to it, and by one in it.
    void mayThisUserOpenIt_data()
    {
        QTest::addColumn<QString>("owners"); // group, and the mode
        QTest::addColumn<bool>("listedInDialout"); // by the group database
        QTest::addColumn<bool>("hasDialout"); // this login
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("says");

        // clang-format off
        QTest::newRow("outside dialout") << "dialout 0660" << false << false << 1
            << QStringList{"problem: nobody may not read and write it (owner root, group dialout, "
                           "mode 0660 (crw-rw----)), and nobody is not in the group dialout",
                           "sudo usermod -aG dialout nobody, then log in again"};
        QTest::newRow("added, not logged in again") << "dialout 0660" << true << false << 1
            << QStringList{"nobody is in the group dialout, but this login began before it was added",
                           "log in again (or start a shell in the group with newgrp dialout)"};
        QTest::newRow("in dialout") << "dialout 0660" << true << true << 0
            << QStringList{": ok, nobody may read and write it"};
        QTest::newRow("only its owner may") << "root 0600" << false << false << 1
            << QStringList{"mode 0600 (crw-------)): its mode lets no group read and write it",
                           "KERNEL==\"{name}\", GROUP=\"dialout\", MODE=\"0660\"",
                           "sudo usermod -aG dialout nobody"};
        // clang-format on
    }

    void mayThisUserOpenIt()
    {
        QFETCH(QString, owners);
        QFETCH(bool, listedInDialout);
        QFETCH(bool, hasDialout);
        QFETCH(int, exitCode);
        QFETCH(QStringList, says);
        if (::geteuid() != 0)
            QSKIP("needs root: the device is given to root, the check runs as nobody");
        const gid_t dialout = groupId("dialout");
        QVERIFY2(dialout != gid_t(-1), "this system has no dialout group");

        PtyDevice device;
        const QString path = device.slavePath();
        const QByteArray name = QFile::encodeName(path);
        const bool ofDialout = owners.startsWith(QLatin1String("dialout"));
        QCOMPARE(::chown(name.constData(), 0, ofDialout ? dialout : 0), 0);
        QCOMPARE(::chmod(name.constData(), owners.endsWith(QLatin1String("0660")) ? 0660 : 0600),
                 0);
        const QString groups = dir.filePath(QStringLiteral("group"));
        QVERIFY(writeFile(groups, groupFileWith("dialout", "nobody")));
        // The build tree may be where nobody can reach (/root is 0700): the
        // program, which needs no file of the tree, runs from a copy.
        const QString program = dir.filePath(QStringLiteral("relaypaneld"));
        QVERIFY(QFile::exists(program) || QFile::copy(headlessProgram, program));
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);

        const QString script =
            QStringLiteral("%1exec setpriv --reuid=nobody --regid=nogroup %2 \"$@\"")
                .arg(listedInDialout ? QStringLiteral("mount --bind %1 /etc/group; ").arg(groups)
                                     : QString(),
                     hasDialout ? QStringLiteral("--groups=dialout")
                                : QStringLiteral("--clear-groups"));
        const QStringList arguments{program, QStringLiteral("--check"), QStringLiteral("--port"),
                                    path, QStringLiteral("--no-bus")};
        // Only a group database of the test's own needs a mount.
        if (listedInDialout && !privateMountsUnavailable().isEmpty())
            QSKIP(qPrintable(QStringLiteral("no private mount for /etc/group: ")
                             + privateMountsUnavailable()));
        const Check check = listedInDialout ? inMountNamespace(script, arguments)
                                            : inThisNamespace(script, arguments);
        QVERIFY2(check.exitCode == exitCode, qPrintable(check.all()));
        const QString access = check.line(QStringLiteral("access to ") + path);
        for (QString part : says) {
            part.replace(QStringLiteral("{name}"), path.mid(5));
            QVERIFY2(access.contains(part),
                     qPrintable(access + QStringLiteral("\nlacks: ") + part));
        }
        QCOMPARE(device.readAvailable(), QByteArray());
    }

    // Acceptance: picocom holds the device. The check names it as a refused
    // grab would, and leaves it holding the device.
    void heldByATerminalProgram()
    {
        QVERIFY2(PicocomProcess::isInstalled(),
                 "picocom is not installed (apt-get install picocom)");
        PtyDevice device;
        const QString path = device.slavePath();
        PicocomProcess picocom;
        QString why;
        QVERIFY2(picocom.hold(path, &why), qPrintable(why));

        const Check check = checkOf({QStringLiteral("--port"), path, QStringLiteral("--no-bus")});
        QCOMPARE(check.exitCode, 1);
        QCOMPARE(
            check.line(QStringLiteral("holder of ") + path),
            QStringLiteral("holder of %1: problem: in use by another program (picocom, pid %2); "
                           "quit that program (or let it release the device) before the panel "
                           "grabs the port")
                .arg(path)
                .arg(picocom.pid()));
        QVERIFY(picocom.isRunning());
        QVERIFY(process_probe::hasOpen(pid_t(picocom.pid()), path.toStdString()));
        QVERIFY(picocom.quit());
    }

    // A login prompt on the port answers the device and writes to it.
    void loginPromptOnThePort()
    {
        const QString agetty = QStandardPaths::findExecutable(
            QStringLiteral("agetty"), {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")});
        if (agetty.isEmpty() || ::geteuid() != 0)
            QSKIP("needs agetty (util-linux) and root");
        PtyDevice device;
        const QString path = device.slavePath();
        QProcess getty;
        getty.setChildProcessModifier([] {
            closeInheritedFds();
            // It makes the line its controlling terminal.
            ::setsid();
        });
        getty.start(agetty,
                    {QStringLiteral("--noclear"), QStringLiteral("--noissue"), QStringLiteral("-L"),
                     path.mid(5), QStringLiteral("9600"), QStringLiteral("vt100")});
        QVERIFY(getty.waitForStarted());
        // Its prompt on the line says it runs there.
        QByteArray prompt;
        const QDeadlineTimer deadline(10000);
        while (!prompt.contains("login: ") && !deadline.hasExpired())
            prompt += device.readAtLeast(1, 200);
        QVERIFY2(prompt.contains("login: "), prompt.constData());

        const Check check = checkOf({QStringLiteral("--port"), path, QStringLiteral("--no-bus")});
        QCOMPARE(check.exitCode, 1);
        QVERIFY2(check.line(QStringLiteral("login prompt on ") + path)
                     .startsWith(QStringLiteral("login prompt on %1: problem: agetty (pid %2) runs "
                                                "on it")
                                     .arg(path)
                                     .arg(getty.processId())),
                 qPrintable(check.all()));
        stopProcess(getty);
    }

    // Acceptance: where the record is to go, and nothing made there.
    void recordFile_data()
    {
        QTest::addColumn<QString>("log"); // {dir}: a folder of the test's
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("finding");

        // clang-format off
        QTest::newRow("a folder that cannot exist") << "/dev/null/record.log" << 1
            << "problem: it cannot be made: /dev/null is a file, where a folder would have to be";
        QTest::newRow("a folder that does not exist") << "{dir}/gone/record.log" << 1
            << "problem: its folder {dir}/gone does not exist; make it (mkdir -p {dir}/gone)";
        QTest::newRow("a folder") << "{dir}" << 1 << "problem: it is a folder, not a file";
        QTest::newRow("a new file") << "{dir}/new.log" << 0
            << "ok, not there yet; the panel makes it in {dir} at start";
        QTest::newRow("a file there") << "{dir}/old.log" << 0 << "ok, root may append to it";
        // clang-format on
    }

    void recordFile()
    {
        QFETCH(QString, log);
        QFETCH(int, exitCode);
        QFETCH(QString, finding);
        if (::geteuid() != 0 && finding.contains(QLatin1String("root")))
            QSKIP("names root as the user");
        QTemporaryDir here;
        log.replace(QStringLiteral("{dir}"), here.path());
        finding.replace(QStringLiteral("{dir}"), here.path());
        const QByteArray before = "2026-12-16T03:12:07.215+01:00 exit SIGTERM\n";
        QVERIFY(writeFile(here.filePath(QStringLiteral("old.log")), before));
        const bool wasThere = QFileInfo::exists(log);
        PtyDevice device;

        const Check check = checkOf({QStringLiteral("--port"), device.slavePath(),
                                     QStringLiteral("--log"), log, QStringLiteral("--no-bus")});
        QVERIFY2(check.exitCode == exitCode, qPrintable(check.all()));
        QVERIFY2(check.line(QStringLiteral("record ") + log)
                     .startsWith(QStringLiteral("record %1: %2").arg(log, finding)),
                 qPrintable(check.all()));
        QCOMPARE(QFileInfo::exists(log), wasThere);
        QFile old(here.filePath(QStringLiteral("old.log")));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), before);
    }

    // Settings that would stop a run stop the check the same way; those
    // that a run passes over are problems for the check to name.
    void settingsAndTheBus_data()
    {
        QTest::addColumn<QByteArray>("configFile");
        QTest::addColumn<QString>("busAddress"); // DBUS_SESSION_BUS_ADDRESS
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says"); // {file}: the config file

        // clang-format off
        QTest::newRow("a safety rule that cannot be read") << QByteArray("interlock_ms=5O\n") << ""
            << 2 << "{file} line 1: interlock_ms=5O: '5O' is not a whole number from 0 to 10000";
        QTest::newRow("a value that is skipped") << QByteArray("log=\n") << "" << 1
            << "config file {file}: problem: its log= value is empty";
        QTest::newRow("no bus, by default") << QByteArray() << "" << 0
            << "session bus: ok, none here (DBUS_SESSION_BUS_ADDRESS is not set";
        QTest::newRow("no bus, asked for") << QByteArray("bus=on\n") << "" << 1
            << "session bus: problem: none here (DBUS_SESSION_BUS_ADDRESS is not set, and the "
               "runtime folder holds no bus socket), and bus=on (file {file}) asks for it";
        QTest::newRow("a bus") << QByteArray("bus=on\n") << "unix:path=/run/user/0/bus" << 0
            << "session bus: ok, one may be reached";
        QTest::newRow("bus off") << QByteArray("bus=off\n") << "" << 0 << "no problem found";
        // clang-format on
    }

    void settingsAndTheBus()
    {
        QFETCH(QByteArray, configFile);
        QFETCH(QString, busAddress);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QTemporaryDir here;
        const QString file = here.filePath(QStringLiteral("config/relaypanel/relaypanel.conf"));
        if (!configFile.isEmpty())
            QVERIFY(writeFile(file, configFile));
        QProcessEnvironment environment = serviceEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           here.filePath(QStringLiteral("config")));
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        if (!busAddress.isEmpty())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        PtyDevice device;

        const Check check = checkOf({QStringLiteral("--port"), device.slavePath()}, environment);
        QVERIFY2(check.exitCode == exitCode, qPrintable(check.all()));
        says.replace(QStringLiteral("{file}"), file);
        QVERIFY2(check.all().contains(says), qPrintable(check.all()));
        // bus=off: the bus is no question.
        QCOMPARE(check.line(QStringLiteral("session bus")).isEmpty(),
                 configFile == "bus=off\n" || exitCode == 2);
    }

    // --check --headless: the unit that runs the service for this port, the
    // program it starts, systemd-analyze's word on it, whether the unit's
    // user may open the device, and the password handed to it. The unit is
    // put in /etc/systemd/system in a mount namespace of its own.
    void service_data()
    {
        QTest::addColumn<QString>("execStart"); // {built}: the built relaypaneld
        QTest::addColumn<QString>("dropIn"); // ExecStart= lines of a drop-in
        QTest::addColumn<bool>("deviceOfDialout");
        QTest::addColumn<int>("credentialMode"); // 0: none
        QTest::addColumn<int>("exitCode"); // -1: not compared
        QTest::addColumn<QStringList>("says"); // {device}, {instance}, {built}

        const QString built = QStringLiteral("{built} --headless --port /%I");
        // clang-format off
        QTest::newRow("as installed") << built << "" << true << 0 << 0
            << QStringList{"service unit: ok, /etc/systemd/system/relaypanel@.service, run for this "
                           "port as {instance}",
                           "service program: ok, {built}",
                           "service's access to {device}: ok, the service runs as a user made at "
                           "start in the group dialout, which may read and write it"};
        QTest::newRow("its program is not there") << "/nowhere/relaypaneld --headless --port /%I"
            << "" << true << 0 << 1
            << QStringList{"service program: problem: ExecStart='s program /nowhere/relaypaneld "
                           "does not exist; install the package again, or correct ExecStart= in a "
                           "drop-in (sudo systemctl edit {instance})"};
        QTest::newRow("a drop-in puts it right") << "/nowhere/relaypaneld --headless --port /%I"
            << "ExecStart=\nExecStart=" + built << true << 0 << 0
            << QStringList{"service program: ok, {built}"};
        QTest::newRow("the service's user may not open the device") << built << "" << false << 0 << 1
            << QStringList{"service's access to {device}: problem: the service runs as a user made "
                           "at start in the group dialout, which may not read and write it"};
        QTest::newRow("its password file is owner-only") << built << "" << true << 0600 << -1
            << QStringList{"broker password (the credential {credentials}/mqtt-password): ok"};
        QTest::newRow("its password file is for everyone") << built << "" << true << 0644 << 1
            << QStringList{"broker password (the credential {credentials}/mqtt-password): problem: "
                           "its mode 0644 lets its group or others at it"};
        // clang-format on
    }

    void service()
    {
        QFETCH(QString, execStart);
        QFETCH(QString, dropIn);
        QFETCH(bool, deviceOfDialout);
        QFETCH(int, credentialMode);
        QFETCH(int, exitCode);
        QFETCH(QStringList, says);
        if (::geteuid() != 0)
            QSKIP("needs root to mount a unit folder of its own");
        PtyDevice device;
        const QString path = device.slavePath();
        if (deviceOfDialout) {
            QCOMPARE(::chown(QFile::encodeName(path).constData(), 0, groupId("dialout")), 0);
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0660), 0);
        }
        QTemporaryDir here;
        // The package's unit, with the program the test names.
        QFile shipped(QStringLiteral(RELAYPANEL_SERVICE_UNIT));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QByteArray unit = shipped.readAll();
        const qsizetype at = unit.indexOf("\nExecStart=");
        QVERIFY(at >= 0);
        const qsizetype end = unit.indexOf('\n', at + 1);
        execStart.replace(QStringLiteral("{built}"), headlessProgram);
        dropIn.replace(QStringLiteral("{built}"), headlessProgram);
        unit.replace(at + 1, end - at - 1, "ExecStart=" + execStart.toUtf8());
        QVERIFY(writeFile(here.filePath(QStringLiteral("relaypanel@.service")), unit));
        QVERIFY(writeFile(here.filePath(QStringLiteral("10-test.conf")),
                          "[Service]\n" + dropIn.toUtf8() + '\n'));
        QProcessEnvironment environment = serviceEnvironment();
        const QString credentials = here.filePath(QStringLiteral("credentials"));
        QStringList arguments{headlessProgram,
                              QStringLiteral("--check"),
                              QStringLiteral("--headless"),
                              QStringLiteral("--port"),
                              path,
                              QStringLiteral("--log"),
                              here.filePath(QStringLiteral("record.log"))};
        if (credentialMode != 0) {
            const QString password = credentials + QStringLiteral("/mqtt-password");
            QVERIFY(writeFile(password, "secret\n"));
            QCOMPARE(::chmod(QFile::encodeName(password).constData(), mode_t(credentialMode)), 0);
            environment.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials);
            arguments << QStringLiteral("--mqtt") << QStringLiteral("mqtts://panel@broker.invalid");
        }

        const QString folder = QStringLiteral("/etc/systemd/system");
        const QString script =
            QStringLiteral("mkdir -p %1; mount -t tmpfs tmpfs %1; cp %2/relaypanel@.service %1/; "
                           "%3exec \"$@\"")
                .arg(folder, here.path(),
                     dropIn.isEmpty()
                         ? QString()
                         : QStringLiteral("mkdir %1/relaypanel@.service.d; cp "
                                          "%2/10-test.conf %1/relaypanel@.service.d/; ")
                               .arg(folder, here.path()));
        if (!privateMountsUnavailable().isEmpty())
            QSKIP(qPrintable(QStringLiteral("no private mount for the unit folder: ")
                             + privateMountsUnavailable()));
        const Check check = inMountNamespace(script, arguments, environment);
        if (exitCode >= 0)
            QVERIFY2(check.exitCode == exitCode, qPrintable(check.all()));
        const QString instance = QStringLiteral("relaypanel@%1.service")
                                     .arg(path.mid(1).replace(QLatin1Char('/'), QLatin1Char('-')));
        for (QString line : says) {
            line.replace(QStringLiteral("{device}"), path)
                .replace(QStringLiteral("{instance}"), instance)
                .replace(QStringLiteral("{built}"), headlessProgram)
                .replace(QStringLiteral("{credentials}"), credentials);
            QVERIFY2(check.hasLineStarting(line),
                     qPrintable(check.all() + QStringLiteral("\nlacks: ") + line));
        }
        // systemd-analyze reads the unit without a running systemd.
        const QString verify = check.line(QStringLiteral("systemd-analyze verify ") + instance);
        if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
            QVERIFY2(verify.contains(QStringLiteral(": not checked: ")), qPrintable(check.all()));
        else if (execStart.startsWith(QLatin1String("/nowhere")) && dropIn.isEmpty())
            QVERIFY2(verify.contains(QStringLiteral(": problem: "))
                         && verify.contains(QStringLiteral("/nowhere/relaypaneld")),
                     qPrintable(check.all()));
        else
            QVERIFY2(verify.contains(QStringLiteral(": ok")), qPrintable(check.all()));
    }

    // The journal as the record: its socket is there or not. The test is in
    // a mount namespace of its own from here on, so this comes last.
    void recordInTheJournal()
    {
        QString why;
        if (!JournalListener::takeOverJournalFolder(&why))
            QSKIP(qPrintable(why));
        PtyDevice device;
        const QStringList arguments{QStringLiteral("--port"), device.slavePath(),
                                    QStringLiteral("--log"), QStringLiteral("journal"),
                                    QStringLiteral("--no-bus")};
        Check check = checkOf(arguments);
        QCOMPARE(check.exitCode, 1);
        QCOMPARE(check.line(QStringLiteral("record in the journal")),
                 QStringLiteral("record in the journal: problem: journald does not listen here "
                                "(/run/systemd/journal/socket is missing); start systemd-journald, "
                                "or keep the record in a file (--log FILE)"));

        JournalListener journal;
        QVERIFY2(journal.listen(&why), qPrintable(why));
        check = checkOf(arguments);
        QVERIFY2(check.exitCode == 0, qPrintable(check.all()));
        QCOMPARE(check.line(QStringLiteral("record in the journal")),
                 QStringLiteral("record in the journal: ok, journald listens at "
                                "/run/systemd/journal/socket"));
        // Nothing was sent to it.
        QCOMPARE(journal.entries().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCheck)
#include "tst_check.moc"
