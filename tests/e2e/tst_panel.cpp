// The built panel in a real X server, driven by real clicks and keys, its
// COM3 a pseudo-terminal that plays the switching device.
#include "panel_session.h"
#include "vocabulary/form1.h"
#include "vocabulary/log_lines.h"
#include "vocabulary/wire.h"

#include <QSerialPort>
#include <QTest>

#include <memory>

using wire::commands;

namespace {

// What ctrl+c in a memo copies of the text a chunk put there: each CR LF
// pair as one LF.
QString copied(const QByteArray &chunk)
{
    return QString::fromLatin1(chunk).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

bool canOpen(const QString &path)
{
    QSerialPort other(path);
    const bool opened = other.open(QIODevice::ReadWrite);
    other.close();
    return opened;
}

} // namespace

class tst_e2e_panel : public QObject
{
    Q_OBJECT

    VirtualScreen screen;
    std::unique_ptr<PanelSession> panel;

    QColor memo2Colour() { return panel->pixelAt(form1::memo2Interior).value_or(QColor()); }

private slots:
    void initTestCase()
    {
        QString why;
        QVERIFY2(screen.start(&why), qPrintable(why));
    }

    void init()
    {
        QVERIFY(screen.isRunning());
        panel = std::make_unique<PanelSession>(screen, QStringLiteral(RELAYPANEL_EXECUTABLE));
        VERIFY_PANEL(panel, launch());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && panel)
            panel->reportFailure();
        panel.reset();
    }

    void cleanupTestCase() { screen.stop(); }

    void grabReleaseAndClose()
    {
        // No window manager: the client area is exactly where the window
        // asked to be.
        QCOMPARE(panel->clientArea(), form1::bounds);

        const QString slave = panel->device().slavePath();
        QVERIFY(panel->holds(slave));
        QVERIFY2(!canOpen(slave), "another program could take the port the panel holds");
        QCOMPARE(panel->textOf("Memo1"), logLine::grabbed);

        VERIFY_PANEL(panel, click("Button1"));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->holds(slave), 5000);
        QCOMPARE(panel->textOf("Memo1"), logLine::asCopied({logLine::grabbed, logLine::released}));
        QVERIFY2(canOpen(slave), "the released port stays taken");

        VERIFY_PANEL(panel, click("Button8"));
        QTRY_VERIFY_WITH_TIMEOUT(panel->holds(slave), 5000);
        QCOMPARE(panel->textOf("Memo1"),
                 logLine::asCopied({logLine::grabbed, logLine::released, logLine::grabbed}));
        // The grabbed port works: a command reaches the device.
        VERIFY_PANEL(panel, click("Button2"));
        QCOMPARE(panel->device().readAnswer(6), wire::channel11.on);

        VERIFY_PANEL(panel, closeWindow());
        VERIFY_PANEL(panel, waitForExit(10000));
        QCOMPARE(panel->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(panel->process().exitCode(), 0);
        QVERIFY2(canOpen(slave), "the port stays taken after the panel closed");
    }

    void commandButtons_data() { form1::addCommandButtonRows(); }

    void commandButtons()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, command);
        VERIFY_PANEL(panel, click(button));
        QCOMPARE(panel->device().readAnswer(6), command);
        // A second click sends it again: nothing is held back as a repeat.
        VERIFY_PANEL(panel, click(button));
        QCOMPARE(panel->device().readAnswer(6), command);
    }

    void blinkAtTypedIntervals()
    {
        // Channel 11 every 50 ms, channel 10 every 100 ms.
        VERIFY_PANEL(panel, typeInto("Edit2", "5"));
        VERIFY_PANEL(panel, typeInto("Edit3", "10"));
        QCOMPARE(panel->device().readUntilQuiet(300, 3000), QByteArray()); // typing sends nothing

        VERIFY_PANEL(panel, click("Button6"));
        QByteArray running;
        QDeadlineTimer deadline(15000);
        while (wire::channel10.in(commands(running)).size() < 8 && !deadline.hasExpired()) {
            running += panel->device().readAtLeast(6, 200);
            // A read can end inside a command; take the rest of it.
            if (running.size() % 6)
                running += panel->device().readAtLeast(6 - int(running.size() % 6), 1000);
        }
        const QList<QByteArray> blinking = commands(running);
        QVERIFY2(!blinking.isEmpty(), running.constData());
        const auto ch11 = wire::channel11.in(blinking).size();
        const auto ch10 = wire::channel10.in(blinking).size();
        QVERIFY2(ch10 >= 8, running.constData());
        const double ratio = double(ch11) / double(ch10);
        QVERIFY2(
            ratio > 1.4 && ratio < 2.8,
            qPrintable(QStringLiteral("channel 11 / channel 10 = %1 / %2").arg(ch11).arg(ch10)));

        VERIFY_PANEL(panel, click("Button7"));
        // A tick may already be on its way as OFF is clicked.
        const QByteArray tail = panel->device().readUntilQuiet(400, 5000);
        const QList<QByteArray> all = commands(running + tail);
        QVERIFY2(!all.isEmpty(), (running + tail).constData());
        QVERIFY2(wire::channel11.alternatesFromOn(all), (running + tail).constData());
        QVERIFY2(wire::channel10.alternatesFromOn(all), (running + tail).constData());
        QCOMPARE(panel->device().readUntilQuiet(700, 3000), QByteArray());
    }

    void statusReports()
    {
        panel->device().write(wire::reportOn);
        QTRY_COMPARE_WITH_TIMEOUT(memo2Colour(), form1::statusOnColour, 5000);
        QCOMPARE(panel->device().readAnswer(12), wire::followOn);
        QCOMPARE(panel->textOf("Edit1"), form1::statusOnText);
        QCOMPARE(panel->textOf("Memo2"), copied(wire::reportOn));

        // The same state again changes no text, so nothing is sent again.
        panel->device().write(wire::reportOnAgain);
        QTRY_COMPARE_WITH_TIMEOUT(panel->textOf("Memo2"), copied(wire::reportOnAgain), 5000);
        QCOMPARE(panel->device().readUntilQuiet(300, 3000), QByteArray());

        panel->device().write(wire::reportOff);
        QTRY_COMPARE_WITH_TIMEOUT(memo2Colour(), form1::statusOffColour, 5000);
        QCOMPARE(panel->device().readAnswer(12), wire::followOff);
        QCOMPARE(panel->textOf("Edit1"), form1::statusOffText);

        // A chunk that is no report is shown and changes nothing else.
        const QByteArray noReport = "K12\r\nu01122\r\n";
        panel->device().write(noReport);
        QTRY_COMPARE_WITH_TIMEOUT(panel->textOf("Memo2"), copied(noReport), 5000);
        QCOMPARE(memo2Colour(), form1::statusOffColour);
        QCOMPARE(panel->textOf("Edit1"), form1::statusOffText);
        QCOMPARE(panel->device().readUntilQuiet(300, 3000), QByteArray());
    }

    void errorBoxForBadInterval_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        // clang-format off
        QTest::newRow("Timer1's field") << "Edit2" << "1x";
        QTest::newRow("Timer2's field") << "Edit3" << "7q";
        // clang-format on
    }

    void errorBoxForBadInterval()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        VERIFY_PANEL(panel, typeInto(field, typed));

        QCOMPARE(panel->errorBoxLine(),
                 QStringLiteral("'%1' is not a valid integer value.").arg(typed));
        VERIFY_PANEL(panel, dismissErrorBox());

        // The window goes on working.
        VERIFY_PANEL(panel, click("Button2"));
        QCOMPARE(panel->device().readAnswer(6), wire::channel11.on);
    }

    // The box quotes the field as typed: markup in it is text, not formatting.
    void errorBoxShowsMarkupAsTyped()
    {
        const QByteArray typed = "<b>7</b>8";
        VERIFY_PANEL(panel, pasteInto("Edit2", typed));

        QCOMPARE(panel->errorBoxLine(),
                 QStringLiteral("'%1' is not a valid integer value.").arg(typed));
        VERIFY_PANEL(panel, dismissErrorBox());
    }
};

QTEST_GUILESS_MAIN(tst_e2e_panel)
#include "tst_panel.moc"
