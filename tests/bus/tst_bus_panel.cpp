// The built panel on a private session bus, under Xvfb, its COM3 a
// pseudo-terminal: scripts drive it through the D-Bus interface, and what a
// call does is what the control it stands for does.
#include "bus_client.h"
#include "panel_session.h"
#include "session_bus.h"
#include "vocabulary/form1.h"
#include "vocabulary/log_lines.h"
#include "vocabulary/wire.h"

#include <QDBusArgument>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

namespace {

// Used only in failure messages; a reply that is not an error reads "no error".
QString errorOf(const QDBusMessage &answer)
{
    return answer.type() == QDBusMessage::ErrorMessage
               ? answer.errorName() + QStringLiteral(": ") + answer.errorMessage()
               : QStringLiteral("no error");
}

// The members the introspection data lists, as "method Switch(u channel, b on)".
QSet<QString> members(const QString &xml)
{
    // Walks the XML as a stream. inPanel is set at each interface start element, so members of the
    // standard Introspectable and Properties interfaces are skipped.
    QSet<QString> found;
    QXmlStreamReader reader(xml);
    bool inPanel = false;
    QString member;
    QStringList args;
    while (!reader.atEnd()) {
        reader.readNext();
        const auto name = reader.name();
        const auto attribute = [&](const char *a) {
            return reader.attributes().value(QLatin1String(a)).toString();
        };
        if (reader.isStartElement() && name == QLatin1String("interface"))
            inPanel = attribute("name") == panelBus::interface;
        if (!inPanel)
            continue;
        if (reader.isStartElement()
            && (name == QLatin1String("method") || name == QLatin1String("signal"))) {
            // A method or signal start element resets the argument list. Each arg then adds "type
            // name", and the end element closes the signature. For example Switch with args u
            // channel and b on gives "method Switch(u channel, b on)". Direction is not recorded.
            member = name.toString() + QLatin1Char(' ') + attribute("name");
            args.clear();
        } else if (reader.isStartElement() && name == QLatin1String("arg")) {
            args << attribute("type") + QLatin1Char(' ') + attribute("name");
        } else if (reader.isEndElement()
                   && (name == QLatin1String("method") || name == QLatin1String("signal"))) {
            found << member + QLatin1Char('(') + args.join(QStringLiteral(", ")) + QLatin1Char(')');
        } else if (reader.isStartElement() && name == QLatin1String("property")) {
            // A property is complete at its start element, giving for example "property u
            // Interval10 read".
            found << QStringLiteral("property %1 %2 %3")
                         .arg(attribute("type"), attribute("name"), attribute("access"));
        }
    }
    return found;
}

} // namespace

// The bus, screen and client last the whole case. Each test gets a fresh scratch directory and its
// own panels, which cleanup destroys.
class tst_bus_panel : public QObject
{
    Q_OBJECT

    SessionBus bus;
    VirtualScreen screen;
    std::unique_ptr<BusClient> client;
    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<PanelSession> panel;
    std::unique_ptr<PanelSession> second;

    QString recordPath() const { return scratch->filePath(QStringLiteral("record.log")); }
    QString record() const
    {
        QFile file(recordPath());
        // A missing record reads as an empty string, so checks on it fail rather than error.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // A panel on the private bus with its record; env and arguments add to
    // that.
    std::unique_ptr<PanelSession> launched(QMap<QString, QString> env = {},
                                           QStringList arguments = {})
    {
        // Adds the private bus address only when the caller did not set one, so turnedOff can
        // point a panel at a bus that does not exist. A failed launch is logged and returns null
        // for the caller's QVERIFY.
        auto session = std::make_unique<PanelSession>(screen,
                                                      QStringLiteral(RELAYPANEL_EXECUTABLE));
        if (!env.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        session->setArguments(arguments);
        if (!session->launch(env)) {
            qWarning("%s", qPrintable(session->error()));
            return nullptr;
        }
        return session;
    }

    // The panel on the bus with its record, the name taken.
    void launchNamedPanel()
    {
        panel = launched({}, {QStringLiteral("--log"), recordPath()});
        QVERIFY(panel);
        // The panel takes its name some time after it starts, so calls by panelBus::name must wait
        // for it.
        QTRY_VERIFY_WITH_TIMEOUT(client->nameHasOwner(panelBus::name), 10000);
    }

private slots:
    void initTestCase()
    {
        QString why;
        QVERIFY2(bus.start(&why), qPrintable(why));
        QVERIFY2(screen.start(&why), qPrintable(why));
        client = std::make_unique<BusClient>(bus.address());
        QVERIFY(client->connection().isConnected());
    }

    void init()
    {
        scratch = std::make_unique<QTemporaryDir>();
        QVERIFY(scratch->isValid());
        // Cleared per test, so reportAnnounced sees only signals from its own panel.
        client->signalsSeen.clear();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            for (PanelSession *p : {panel.get(), second.get()}) {
                if (p)
                    p->reportFailure();
            }
        }
        // The second panel is destroyed first, then the one that owns the name.
        second.reset();
        panel.reset();
        // A panel's name goes with it, before the next test looks.
        QTRY_VERIFY_WITH_TIMEOUT(!client->nameHasOwner(panelBus::name), 10000);
    }

    void cleanupTestCase()
    {
        // The client goes before the bus daemon it is connected to is stopped.
        client.reset();
        screen.stop();
        bus.stop();
    }

    // busctl as a script would run it: the command reaches the device, and
    // the record names busctl with the pid the bus daemon knows it by.
    void switchFromBusctlIsRecorded()
    {
        launchNamedPanel();
        // "ub" is the signature busctl needs to marshal 11 as uint32 and true as boolean.
        const ToolResult r = screen.run(
            QStringLiteral("busctl"),
            {QStringLiteral("--address=") + bus.address(), QStringLiteral("call"), panelBus::name,
             panelBus::path, panelBus::interface, QStringLiteral("Switch"), QStringLiteral("ub"),
             QStringLiteral("11"), QStringLiteral("true")});
        QVERIFY2(r.ok(), qPrintable(r.describe(QStringLiteral("busctl"))));
        QCOMPARE(panel->device().readAnswer(6), wire::channel11.on);
        // The line must be complete, up to its newline, and carry a nonzero pid. QTRY allows the
        // record to be written after the command has already reached the device.
        static const QRegularExpression line(
            QStringLiteral(R"(send i01111 \(bus :1\.\d+ pid [1-9]\d* busctl\)\n)"));
        QTRY_VERIFY2_WITH_TIMEOUT(line.match(record()).hasMatch(), qPrintable(record()), 5000);

        // The other command buttons, from the test's own connection.
        const struct
        {
            uint channel;
            bool on;
            QByteArray command;
        } calls[] = {{11, false, wire::channel11.off},
                     {10, true, wire::channel10.on},
                     {10, false, wire::channel10.off}};
        // Each command is read right after its call, so the order of commands is checked too.
        for (const auto &c : calls) {
            const QDBusMessage answer = client->call(QStringLiteral("Switch"), {c.channel, c.on});
            QVERIFY2(answer.type() == QDBusMessage::ReplyMessage, qPrintable(errorOf(answer)));
            QCOMPARE(panel->device().readAnswer(6), c.command);
        }
        // The trailing space after the pid follows the record's format, in which the caller's
        // process name comes next.
        QVERIFY2(record().contains(QStringLiteral("send i01100 (bus %1 pid %2 ")
                                       .arg(client->connection().baseService())
                                       .arg(QCoreApplication::applicationPid())),
                 qPrintable(record()));
    }

    // Calls that cannot be done as asked are refused with a typed error,
    // send nothing, leave no box on the operator's screen and change nothing.
    void refusedCalls()
    {
        launchNamedPanel();
        // Channel 12 is refused with InvalidArgs.
        QDBusMessage answer = client->call(QStringLiteral("Switch"), {12u, true});
        QCOMPARE(answer.errorName(), panelBus::invalidArgs);

        answer = client->call(QStringLiteral("SetInterval"), {10u, QStringLiteral("abc")});
        QCOMPARE(answer.errorName(), panelBus::invalidArgs);
        // The exact message text is part of the contract.
        QCOMPARE(answer.errorMessage(), QStringLiteral("'abc' is not a valid integer value."));
        // A box would have been up before the answer came.
        VERIFY_PANEL(panel, waitForNoErrorBox(0));
        // Neither the field nor the Interval10 property moved after the refused SetInterval.
        QCOMPARE(panel->textOf(QStringLiteral("Edit3")), QStringLiteral("1"));
        QCOMPARE(client->property(QStringLiteral("Interval10")).toUInt(), 1000u);
        // No bytes reached the device from either refused call.
        QCOMPARE(panel->device().readUntilQuiet(300, 3000), QByteArray());

        answer = client->call(QStringLiteral("Release"));
        QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
        // Release writes a line to the operator's log, and Memo1 and the Log property agree, in
        // the same order.
        QCOMPARE(panel->textOf(QStringLiteral("Memo1")),
                 logLine::asCopied({logLine::grabbed, logLine::released}));
        QCOMPARE(client->property(QStringLiteral("PortOpen")).toBool(), false);
        QCOMPARE(client->property(QStringLiteral("Log")).toStringList(),
                 QStringList({logLine::grabbed, logLine::released}));
        answer = client->call(QStringLiteral("Switch"), {11u, true});
        // While the port is released, Switch gets the typed PortReleased error. The record has no
        // "send" at all, which also covers the two calls refused earlier.
        QCOMPARE(answer.errorName(), panelBus::portReleased);
        QVERIFY2(!record().contains(QLatin1String("send")), qPrintable(record()));

        // Grab() brings it back as "Зацепить порт" does.
        answer = client->call(QStringLiteral("Grab"));
        QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(client->property(QStringLiteral("PortOpen")).toBool(), true);
        // Port is the pseudo-terminal's slave path that the panel reopened.
        QCOMPARE(client->property(QStringLiteral("Port")).toString(), panel->device().slavePath());
        // The record names the caller on both.
        const QString byCaller = QStringLiteral(" (bus %1 pid %2 ")
                                     .arg(client->connection().baseService())
                                     .arg(QCoreApplication::applicationPid());
        // Checks both the release and the grab line, each as "<event> <path> (bus <unique> pid
        // <pid> ".
        for (const char *event : {"release ", "grab "})
            QVERIFY2(record().contains(event + panel->device().slavePath() + byCaller),
                     qPrintable(record()));
        answer = client->call(QStringLiteral("Switch"), {11u, true});
        QVERIFY2(answer.type() == QDBusMessage::ReplyMessage, qPrintable(errorOf(answer)));
        QCOMPARE(panel->device().readAnswer(6), wire::channel11.on);
    }

    // The interval goes into the field as if typed, and the blinking runs
    // at it: channel 10 at 50 ms, channel 11 still at its 1000 ms.
    void blinkAtCalledInterval()
    {
        launchNamedPanel();
        QDBusMessage answer = client->call(QStringLiteral("SetInterval"),
                                           {10u, QStringLiteral("5")});
        QVERIFY2(answer.type() == QDBusMessage::ReplyMessage, qPrintable(errorOf(answer)));
        // In this test the text "5" gives 50 ms for channel 10, and the field shows what was
        // passed.
        QCOMPARE(client->property(QStringLiteral("Interval10")).toUInt(), 50u);
        QCOMPARE(panel->textOf(QStringLiteral("Edit3")), QStringLiteral("5"));

        answer = client->call(QStringLiteral("StartBlink"));
        QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(client->property(QStringLiteral("Blinking")).toBool(), true);
        QByteArray running;
        QDeadlineTimer deadline(10000);
        // Reads six-byte chunks until ten channel 10 commands have arrived or 10 s have passed,
        // then checks the count again outside the loop.
        while (wire::channel10.in(wire::commands(running)).size() < 10 && !deadline.hasExpired())
            running += panel->device().readAtLeast(6, 200);
        const QList<QByteArray> blinking = wire::commands(running);
        QVERIFY2(wire::channel10.in(blinking).size() >= 10, running.constData());
        // Ten at 50 ms take half a second: channel 11 ticked once, or not yet.
        QVERIFY2(wire::channel11.in(blinking).size() <= 2, running.constData());
        QVERIFY2(wire::channel10.alternatesFromOn(blinking), running.constData());

        answer = client->call(QStringLiteral("StopBlink"));
        QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(client->property(QStringLiteral("Blinking")).toBool(), false);
        // The first read drains anything sent just before StopBlink took effect; after it, the
        // device must stay silent.
        panel->device().readUntilQuiet(300, 3000);
        QCOMPARE(panel->device().readUntilQuiet(300, 3000), QByteArray());
    }

    // The operator's error box is modal, yet a script is answered meanwhile,
    // as the device's reports are.
    void answeredWhileErrorBoxOpen()
    {
        launchNamedPanel();
        // "1x" is not an integer, so the panel opens its modal error box before the call below is
        // made.
        VERIFY_PANEL(panel, typeInto(QStringLiteral("Edit2"), QStringLiteral("1x")));
        QVERIFY(panel->waitForErrorBox());
        const QDBusMessage answer = client->call(QStringLiteral("Switch"), {10u, false});
        QVERIFY2(answer.type() == QDBusMessage::ReplyMessage, qPrintable(errorOf(answer)));
        QCOMPARE(panel->device().readAnswer(6), wire::channel10.off);
        // Closes the box so the panel shuts down without it open.
        VERIFY_PANEL(panel, dismissErrorBox());
    }

    // A report announces the new status and carries its chunk out as bytes.
    void reportAnnounced()
    {
        launchNamedPanel();
        // Plays the device: a status report goes in, and the panel must answer with the 12-byte
        // follow-up.
        panel->device().write(wire::reportOn);
        QCOMPARE(panel->device().readAnswer(12), wire::followOn);

        // QTRY_VERIFY runs the event loop between tries, which is what delivers the signals into
        // signalsSeen. Argument 1 of PropertiesChanged is an a{sv} map and needs qdbus_cast.
        const auto statusAnnounced = [this] {
            for (const QDBusMessage &m : std::as_const(client->signalsSeen)) {
                if (m.member() == QLatin1String("PropertiesChanged")
                    && m.arguments().value(0).toString() == panelBus::interface) {
                    const QVariantMap changed = qdbus_cast<QVariantMap>(m.arguments().value(1));
                    if (changed.value(QStringLiteral("Status")) == form1::statusOnText)
                        return true;
                }
            }
            return false;
        };
        const auto chunkReceived = [this] {
            for (const QDBusMessage &m : std::as_const(client->signalsSeen)) {
                if (m.member() == QLatin1String("Received")
                    && m.arguments().value(0).toByteArray() == wire::reportOn)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(statusAnnounced(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(chunkReceived(), 5000);
        QCOMPARE(client->property(QStringLiteral("Status")).toString(), form1::statusOnText);
    }

    void introspectionListsEveryMember()
    {
        launchNamedPanel();
        const QDBusMessage answer = client->connection().call(
            QDBusMessage::createMethodCall(panelBus::name, panelBus::path,
                                           QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                           QStringLiteral("Introspect")),
            QDBus::Block, 10000);
        QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
        // Compared as an exact set, so an extra member, a missing one or a renamed argument fails.
        const QSet<QString> expected{
            QStringLiteral("method Grab()"),
            QStringLiteral("method Release()"),
            QStringLiteral("method Switch(u channel, b on)"),
            QStringLiteral("method SetInterval(u channel, s text)"),
            QStringLiteral("method StartBlink()"),
            QStringLiteral("method StopBlink()"),
            QStringLiteral("signal Received(ay chunk)"),
            QStringLiteral("signal LogLine(s line)"),
            QStringLiteral("property b PortOpen read"),
            QStringLiteral("property s Port read"),
            QStringLiteral("property s Status read"),
            QStringLiteral("property b Blinking read"),
            QStringLiteral("property u Interval11 read"),
            QStringLiteral("property u Interval10 read"),
            QStringLiteral("property as Log read"),
            QStringLiteral("property b Remote read"),
        };
        QCOMPARE(members(answer.arguments().value(0).toString()), expected);
    }

    // A site that forbids scripting, and a session without a bus: the
    // interface is nowhere, and the buttons work as ever.
    void turnedOff_data()
    {
        // Each row gives the arguments, config file text, whether to point the panel at a bus
        // socket that does not exist, and the expected stderr prefix.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("config");
        QTest::addColumn<bool>("withoutBus");
        QTest::addColumn<QString>("stderrSays");
        // clang-format off
        QTest::newRow("--no-bus") << QStringList{QStringLiteral("--no-bus")} << QString() << false << QString();
        QTest::newRow("bus=off") << QStringList() << QStringLiteral("bus=off\n") << false << QString();
        // The address names a socket path in scratch that is never created.
        QTest::newRow("no session bus") << QStringList() << QString() << true << QStringLiteral("relaypanel: no session bus (");
        // clang-format on
    }

    void turnedOff()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, config);
        QFETCH(bool, withoutBus);
        QFETCH(QString, stderrSays);
        QMap<QString, QString> env;
        if (!config.isEmpty()) {
            QVERIFY(QDir(scratch->path()).mkpath(QStringLiteral("relaypanel")));
            QFile file(scratch->filePath(QStringLiteral("relaypanel/relaypanel.conf")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(config.toUtf8());
            file.close();
            // With XDG_CONFIG_HOME at scratch, the panel reads scratch/relaypanel/relaypanel.conf
            // as its user file.
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch->path());
        }
        if (withoutBus)
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + scratch->filePath(QStringLiteral("no-bus")));
        panel = launched(env, arguments);
        QVERIFY(panel);

        // The button still switches channel 11 with scripting off.
        VERIFY_PANEL(panel, click(QStringLiteral("Button2")));
        QCOMPARE(panel->device().readAnswer(6), wire::channel11.on);
        // Not owning the name is not enough: none of the panel's connections may serve the
        // interface, even on a unique name.
        QVERIFY(!client->nameHasOwner(panelBus::name));
        for (const QString &connection : client->connectionsOf(panel->pid()))
            QVERIFY2(!client->servesPanel(connection), qPrintable(connection));

        // The panel's own lines, without Qt's.
        QStringList said;
        // Only lines with the panel's prefix count, so Qt's own warnings do not break the rows
        // that expect silence.
        for (const QString &line :
             QString::fromLocal8Bit(panel->output()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("relaypanel: ")))
                said << line;
        }
        if (stderrSays.isEmpty())
            QVERIFY2(said.isEmpty(), qPrintable(said.join(QLatin1Char('\n'))));
        else
            QVERIFY2(said.size() == 1 && said.constFirst().startsWith(stderrSays),
                     qPrintable(said.join(QLatin1Char('\n'))));
    }

    // A second panel finds the name taken: it serves on its unique name,
    // says which on stderr, and each panel switches its own device.
    void twoPanels()
    {
        launchNamedPanel();
        // Launched without --log; it shares the bus but has its own device.
        second = launched();
        QVERIFY(second);
        QStringList secondConnections;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(secondConnections = client->connectionsOf(second->pid())).isEmpty(), 10000);
        QString unique;
        for (const QString &connection : std::as_const(secondConnections)) {
            // Takes the connection that serves the interface; if several do, the last one listed
            // wins.
            if (client->servesPanel(connection))
                unique = connection;
        }
        QVERIFY2(!unique.isEmpty(), qPrintable(secondConnections.join(QLatin1Char(' '))));
        // Waits until the second panel has printed its unique name.
        QTRY_VERIFY_WITH_TIMEOUT(second->output().contains(unique.toUtf8()), 5000);
        const QString output = QString::fromLocal8Bit(second->output());
        QVERIFY2(output.contains(QStringLiteral("the bus name %1 is taken (pid %2)")
                                     .arg(panelBus::name)
                                     .arg(panel->pid())),
                 qPrintable(output));

        // The well-known name reaches the first panel's device and the unique name the second's.
        // The first device then stays quiet, so the second call did not leak to it.
        QDBusMessage answer = client->call(QStringLiteral("Switch"), {11u, true});
        QVERIFY2(answer.type() == QDBusMessage::ReplyMessage, qPrintable(errorOf(answer)));
        QCOMPARE(panel->device().readAnswer(6), wire::channel11.on);
        answer = client->call(QStringLiteral("Switch"), {10u, true}, unique);
        QVERIFY2(answer.type() == QDBusMessage::ReplyMessage, qPrintable(errorOf(answer)));
        QCOMPARE(second->device().readAnswer(6), wire::channel10.on);
        QCOMPARE(panel->device().readUntilQuiet(300, 3000), QByteArray());
    }
};

QTEST_GUILESS_MAIN(tst_bus_panel)
#include "tst_bus_panel.moc"
