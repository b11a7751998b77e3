// The service unit as systemd would read it: what it asks of the service
// manager, and its command line, run the way systemd runs it for one device,
// with the built program in place of the installed one.
#include "child_process.h"
#include "headless_panel.h"
#include "notify_listener.h"
#include "pty_device.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

namespace {

// "Section/Key" to its values in order: a key may be given more than once.
using UnitEntries = QMultiMap<QString, QString>;

UnitEntries readUnit(const QString &path)
{
    UnitEntries entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    QString section;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))
            || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            entries.insert(section + QLatin1Char('/') + line.left(equals).trimmed(),
                           line.mid(equals + 1).trimmed());
    }
    return entries;
}

// The last value given, as systemd takes it for a single-valued key.
QString value(const UnitEntries &unit, const QString &key)
{
    const QStringList values = unit.values(key); // newest first
    return values.isEmpty() ? QString() : values.first();
}

// %I is the instance unescaped, %i as given: for /dev/pts/7 the instance is
// "dev-pts-7" (systemd-escape --path), and /%I is the device again. A pts
// path has nothing that needs \x escapes. Any other specifier is left in
// place and fails the test: this one would not know what systemd puts there.
QString expandSpecifiers(const QString &text, const QString &devicePath)
{
    const QString unescaped = devicePath.mid(1);
    QString escaped = unescaped;
    escaped.replace(QLatin1Char('/'), QLatin1Char('-'));
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (c != QLatin1Char('%') || next.isNull()) {
            out += c;
            continue;
        }
        ++i;
        if (next == QLatin1Char('I'))
            out += unescaped;
        else if (next == QLatin1Char('i'))
            out += escaped;
        else if (next == QLatin1Char('%'))
            out += QLatin1Char('%');
        else
            out += QStringLiteral("%") + next;
    }
    return out;
}

// WatchdogSec as systemd hands it to the service: WATCHDOG_USEC.
qint64 watchdogUsec(const QString &setting)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]+)(s|min)?$"));
    const QRegularExpressionMatch m = form.match(setting);
    if (!m.hasMatch())
        return 0;
    const qint64 seconds = m.captured(1).toLongLong()
                           * (m.captured(2) == QLatin1String("min") ? 60 : 1);
    return seconds * 1000000;
}

const UnitEntries &unit()
{
    static const UnitEntries entries = readUnit(QStringLiteral(RELAYPANEL_SERVICE_UNIT));
    return entries;
}

} // namespace

class tst_service_unit : public QObject
{
    Q_OBJECT

private slots:
    void asksTheServiceManagerForWhatThePanelNeeds_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("pattern");
        // clang-format off
        QTest::newRow("ready only when it says so") << "Service/Type" << "^notify$";
        QTest::newRow("a stuck event loop is noticed") << "Service/WatchdogSec" << "^([1-9][0-9]+s|[1-9][0-9]*min)$";
        QTest::newRow("a failure is restarted") << "Service/Restart" << "^on-failure$";
        QTest::newRow("after a pause") << "Service/RestartSec" << "^[1-9][0-9]*s$";
        QTest::newRow("stops when the device goes") << "Unit/BindsTo" << "^%i\\.device$";
        QTest::newRow("starts once the device is there") << "Unit/After" << "(^| )%i\\.device( |$)";
        QTest::newRow("never root") << "Service/DynamicUser" << "^yes$";
        QTest::newRow("headless, on the instance's device") << "Service/ExecStart" << " --headless .*--port /%I( |$)";
        // clang-format on
    }

    void asksTheServiceManagerForWhatThePanelNeeds()
    {
        QFETCH(QString, key);
        QFETCH(QString, pattern);
        QVERIFY2(!unit().isEmpty(), RELAYPANEL_SERVICE_UNIT " cannot be read");
        const QString setting = value(unit(), key);
        QVERIFY2(QRegularExpression(pattern).match(setting).hasMatch(),
                 qPrintable(QStringLiteral("%1=%2").arg(key, setting)));
    }

    // The command line as systemd starts it for one device: READY=1 once
    // it holds the device, and a clean end on the stop signal.
    void itsCommandLineRunsAHeadlessPanel()
    {
        PtyDevice device;
        QVERIFY2(QRegularExpression(QStringLiteral("^/dev/pts/[0-9]+$"))
                     .match(device.slavePath())
                     .hasMatch(),
                 qPrintable(device.slavePath()));
        const QString execStart = expandSpecifiers(
            value(unit(), QStringLiteral("Service/ExecStart")), device.slavePath());
        QVERIFY2(!execStart.contains(QLatin1Char('%')) && !execStart.contains(QLatin1Char('"'))
                     && !execStart.contains(QLatin1Char('\'')),
                 qPrintable(execStart));
        QStringList words = execStart.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVERIFY2(!words.isEmpty() && words.first().endsWith(QLatin1String("/relaypaneld")),
                 qPrintable(execStart));
        words.removeFirst();
        QVERIFY(words.contains(device.slavePath()));

        NotifyListener manager;
        QVERIFY(manager.isValid());
        QProcessEnvironment environment = serviceEnvironment();
        for (const QString &line : unit().values(QStringLiteral("Service/Environment"))) {
            QVERIFY2(!line.contains(QLatin1Char('"')), qPrintable(line));
            for (const QString &assignment : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const qsizetype equals = assignment.indexOf(QLatin1Char('='));
                QVERIFY2(equals > 0, qPrintable(assignment));
                environment.insert(assignment.left(equals), assignment.mid(equals + 1));
            }
        }
        const qint64 watchdog = watchdogUsec(value(unit(), QStringLiteral("Service/WatchdogSec")));
        QVERIFY(watchdog > 0);
        environment.insert(QStringLiteral("NOTIFY_SOCKET"), manager.path());
        environment.insert(QStringLiteral("WATCHDOG_USEC"), QString::number(watchdog));

        QProcess panel;
        panel.setProcessEnvironment(environment);
        panel.setChildProcessModifier([] { closeInheritedFds(); });
        panel.start(QStringLiteral(RELAYPANEL_HEADLESS_EXECUTABLE), words);
        const auto stop = qScopeGuard([&panel] { stopProcess(panel); });

        const QByteArray ready = manager.waitFor("READY", "1", 10000);
        QVERIFY2(!ready.isEmpty(), panel.readAllStandardError().constData());
        QVERIFY2(NotifyListener::field(ready, "STATUS").contains(device.slavePath().toUtf8()),
                 ready.constData());

        panel.terminate();
        QVERIFY(!manager.waitFor("STOPPING", "1").isEmpty());
        // It may have ended while the test waited for STOPPING.
        QVERIFY(panel.state() == QProcess::NotRunning || panel.waitForFinished(5000));
        QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(panel.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_service_unit)
#include "tst_service_unit.moc"
