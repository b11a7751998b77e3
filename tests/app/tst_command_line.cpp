// The built panel's command line, run with no display at all: whatever does
// not open the window must answer without the window system.

#include "headless_panel.h"

#include <QProcess>
#include <QSerialPortInfo>
#include <QTest>

namespace {

struct Run
{
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out;
    QString err;
};

Run runPanel(const QStringList &args)
{
    QProcess panel;
    panel.setProcessEnvironment(environmentWithoutDisplay());
    panel.start(QStringLiteral(RELAYPANEL_EXECUTABLE), args);
    Run r;
    r.finished = panel.waitForFinished(20000);
    if (!r.finished)
        panel.kill();
    r.status = panel.exitStatus();
    r.exitCode = panel.exitCode();
    r.out = QString::fromLocal8Bit(panel.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(panel.readAllStandardError());
    return r;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void answers_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("outHas");
        QTest::addColumn<QStringList>("errHas");

        // Answered: exit code 0, the answer on stdout, nothing on stderr.
        const auto answered = [](const char *name, const QStringList &args,
                                 const QStringList &outHas) {
            // clang-format off
            QTest::newRow(name) << args << 0 << outHas << QStringList{};
            // clang-format on
        };
        const QStringList help{"Usage: ",
                               "--port <DEVICE>",
                               "--list-ports",
                               "--help",
                               "--version",
                               "RELAYPANEL_COM3",
                               "relaypanel/relaypanel.conf",
                               "/dev/ttyS2"};
        const QStringList version{QStringLiteral("relaypanel " RELAYPANEL_VERSION "\n")};
        answered("--help", {"--help"}, help);
        answered("-h", {"-h"}, help);
        answered("--version", {"--version"}, version);
        answered("Qt's options beside ours",
                 {"-platform", "offscreen", "-style", "Fusion", "--version"}, version);

        // Misused: exit code 2, nothing on stdout, the complaint and the usage
        // on stderr.
        const auto misused = [](const char *name, const QStringList &args, const char *complaint) {
            // clang-format off
            QTest::newRow(name) << args << 2 << QStringList{}
                                << QStringList{QString::fromUtf8(complaint), "Usage: ", "--port <DEVICE>"};
            // clang-format on
        };
        misused("unknown option", {"--bogus"}, "relaypanel: Unknown option 'bogus'.");
        // Read as one word, as Qt's own -platform is, not as -b -o -g -u -s.
        misused("unknown single-dash word", {"-bogus"}, "relaypanel: Unknown option 'bogus'.");
        misused("--port without its device", {"--port"},
                "relaypanel: Missing value after '--port'.");
        misused("a device without --port", {"/dev/ttyUSB0"},
                "relaypanel: Unexpected argument '/dev/ttyUSB0'.");
        // Empty would quietly mean "not given": for --log, no record at all.
        misused("--log with an empty value", {"--log", ""},
                "relaypanel: Invalid value for --log: it is empty.");
    }
    void answers()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QStringList, outHas);
        QFETCH(QStringList, errHas);

        const Run r = runPanel(args);
        QVERIFY2(r.finished && r.status == QProcess::NormalExit,
                 qPrintable(QStringLiteral("did not exit by itself; stderr: ") + r.err));
        QCOMPARE(r.exitCode, exitCode);
        for (const QString &part : outHas)
            QVERIFY2(r.out.contains(part),
                     qPrintable(QStringLiteral("no \"%1\" in stdout:\n%2").arg(part, r.out)));
        for (const QString &part : errHas)
            QVERIFY2(r.err.contains(part),
                     qPrintable(QStringLiteral("no \"%1\" in stderr:\n%2").arg(part, r.err)));
        if (outHas.isEmpty())
            QCOMPARE(r.out, QString());
        if (errHas.isEmpty())
            QCOMPARE(r.err, QString());
    }

    // The ports the system knows, one line each, the device path first.
    void listPortsShowsThePortsThisMachineHas()
    {
        const Run r = runPanel({QStringLiteral("--list-ports")});
        QVERIFY2(r.finished && r.status == QProcess::NormalExit, qPrintable(r.err));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());

        QStringList devices;
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
            devices << info.systemLocation();
        QStringList listed;
        for (const QString &line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            listed << line.section(QStringLiteral("  "), 0, 0);
        devices.sort();
        listed.sort();
        if (devices.isEmpty())
            QCOMPARE(listed, QStringList{QStringLiteral("No serial ports found.")});
        else
            QCOMPARE(listed, devices);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
