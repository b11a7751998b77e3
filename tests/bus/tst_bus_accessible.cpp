// The built panel read by a screen reader's library (pyatspi) over the
// accessibility bus of a private session, under Xvfb: every control can be
// told apart by its name and description, and a button pressed through
// AT-SPI does what a click does.
#include "child_process.h"
#include "panel_session.h"
#include "session_bus.h"
#include "vocabulary/wire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <memory>

namespace {

// One accessible object as read_window.py reports it, one JSON object per output line.
struct Control
{
    QString role;
    QString name;
    QString description;
};

// Each string of the list, in lower case, once.
bool distinctIgnoringCase(const QStringList &strings)
{
    // Folds case into a set, so any two strings equal apart from case shrink it. For example
    // {"On", "ON"} gives a set of 1 against a list of 2, which returns false.
    QSet<QString> seen;
    for (const QString &s : strings)
        seen.insert(s.toLower());
    return seen.size() == strings.size();
}

} // namespace

// Launches one panel for the whole case in initTestCase. pressSendsAsAClick therefore uses the
// same running panel and device that everyControlToldApart read.
class tst_bus_accessible : public QObject
{
    Q_OBJECT

    SessionBus bus;
    VirtualScreen screen;
    std::unique_ptr<PanelSession> panel;

    // read_window.py with the panel's pid and args, on the screen and the bus.
    ToolResult readWindow(const QStringList &args)
    {
        QProcessEnvironment env = screen.environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        // Removing AT_SPI_BUS_ADDRESS makes pyatspi look up the accessibility bus through the
        // private session bus named above, not an address inherited from the test's environment.
        env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        QProcess p;
        p.setProcessEnvironment(env);
        // The modifier runs in the child after fork and before exec.
        p.setChildProcessModifier([] { closeInheritedFds(); });
        p.start(QStringLiteral("/usr/bin/python3"),
                QStringList{QStringLiteral(READ_WINDOW_SCRIPT), QString::number(panel->pid())}
                    + args);
        ToolResult r;
        // Counts as finished only if the script exits normally within 60 s. Otherwise it is killed
        // and waited on briefly so it does not linger.
        r.finished = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit;
        if (!r.finished) {
            p.kill();
            p.waitForFinished(3000);
        }
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        // errorString is appended so that a failure to start python3 shows up in the report.
        r.err = p.readAllStandardError() + p.errorString().toLocal8Bit();
        return r;
    }

private slots:
    void initTestCase()
    {
        QString why;
        QVERIFY2(bus.start(&why), qPrintable(why));
        QVERIFY2(screen.start(&why), qPrintable(why));
        panel = std::make_unique<PanelSession>(screen, QStringLiteral(RELAYPANEL_EXECUTABLE));
        // QT_LINUX_ACCESSIBILITY_ALWAYS_ON makes Qt expose its accessibility tree even when no
        // assistive tool is registered.
        VERIFY_PANEL(panel, launch({{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address()},
                                    {QStringLiteral("AT_SPI_BUS_ADDRESS"), QString()},
                                    {QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"),
                                     QStringLiteral("1")}}));
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            panel->reportFailure();
    }

    void cleanupTestCase()
    {
        panel.reset();
        screen.stop();
        bus.stop();
    }

    void everyControlToldApart()
    {
        const ToolResult r = readWindow({});
        QVERIFY2(r.ok(), qPrintable(r.describe(QStringLiteral("read_window.py"))));
        QList<Control> buttons;
        QList<Control> texts;
        // A line that is not a JSON object parses to an empty object, whose empty role matches
        // neither kind and is ignored.
        for (const QByteArray &line : r.out.split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const Control c{o.value(QLatin1String("role")).toString(),
                            o.value(QLatin1String("name")).toString(),
                            o.value(QLatin1String("description")).toString()};
            if (c.role == QLatin1String("push button"))
                buttons << c;
            else if (c.role == QLatin1String("text"))
                texts << c;
        }
        // The window must expose exactly eight push buttons and five text fields.
        QCOMPARE(buttons.size(), 8);
        QCOMPARE(texts.size(), 5);
        QStringList names;
        QStringList descriptions;
        for (const Control &c : buttons + texts) {
            QVERIFY2(!c.name.isEmpty(), qPrintable(c.role + QLatin1Char(' ') + c.description));
            QVERIFY2(!c.description.isEmpty(), qPrintable(c.name));
            names << c.name;
            descriptions << c.description;
        }
        QVERIFY2(distinctIgnoringCase(names), qPrintable(names.join(QLatin1String(" | "))));
        QVERIFY2(distinctIgnoringCase(descriptions),
                 qPrintable(descriptions.join(QLatin1String(" | "))));
        // The merged list must also be distinct, so no name equals any description, ignoring case.
        QVERIFY2(distinctIgnoringCase(names + descriptions), "a name is also a description");

        // The name begins with the caption the operator sees.
        QStringList captions;
        // The caption is the name up to the first comma, then up to " COM3". For example "вкл,
        // включить канал 11" gives "вкл".
        for (const Control &c : std::as_const(buttons))
            captions
                << c.name.section(QLatin1Char(','), 0, 0).section(QLatin1String(" COM3"), 0, 0);
        // There are eight buttons and eight distinct expected captions, so set equality means each
        // button shows a different one of them.
        QCOMPARE(QSet<QString>(captions.cbegin(), captions.cend()),
                 QSet<QString>({QStringLiteral("отпустить порт"), QStringLiteral("вкл"),
                                QStringLiteral("ON"), QStringLiteral("Выкл"), QStringLiteral("Off"),
                                QStringLiteral("On"), QStringLiteral("OFF"),
                                QStringLiteral("Зацепить порт")}));
    }

    void pressSendsAsAClick()
    {
        // The press target is matched by the full accessible name as read_window.py prints it.
        const ToolResult r = readWindow(
            {QStringLiteral("press"), QStringLiteral("вкл, включить канал 11")});
        QVERIFY2(r.ok(), qPrintable(r.describe(QStringLiteral("read_window.py press"))));
        // Six bytes read from the panel's device must be the channel 11 "on" command, the same
        // bytes a click sends.
        QCOMPARE(panel->device().readAnswer(6), wire::channel11.on);
    }
};

QTEST_GUILESS_MAIN(tst_bus_accessible)
#include "tst_bus_accessible.moc"
