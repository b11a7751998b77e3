// The built panel in a real X server, driven by real clicks and keys, its
// COM3 a pseudo-terminal that plays the switching device.
#include "panel_session.h"
#include "command_buttons.h"
#include "wire_commands.h"

#include <QSerialPort>
#include <QTest>

#include <memory>

using wire::commands;

namespace {

// Whether one channel's commands go on, off, on, ... starting with on.
bool alternatesFromOn(const QList<QByteArray> &all, const QByteArray &on, const QByteArray &off)
{
    int i = 0;
    for (const QByteArray &c : all) {
        if (c != on && c != off)
            continue;
        if (c != (i++ % 2 == 0 ? on : off))
            return false;
    }
    return true;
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

    QColor memo2Colour()
    {
        return panel->pixelAt(memo2Interior).value_or(QColor());
    }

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
        QVERIFY2(panel->launch(), qPrintable(panel->error()));
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && panel)
            panel->reportFailure();
        panel.reset();
    }

    void cleanupTestCase()
    {
        screen.stop();
    }

    void grabReleaseAndClose()
    {
        // No window manager: the client area is exactly where the window
        // asked to be.
        QCOMPARE(panel->clientArea(), QRect(280, 229, 458, 364));

        const QString slave = panel->device().slavePath();
        QVERIFY(panel->holds(slave));
        QVERIFY2(!canOpen(slave), "another program could take the port the panel holds");
        QCOMPARE(panel->textOf("Memo1"), QStringLiteral("Порт Загрёб"));

        QVERIFY2(panel->click("Button1"), qPrintable(panel->error()));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->holds(slave), 5000);
        QCOMPARE(panel->textOf("Memo1"), QStringLiteral("Порт Загрёб\nОтъебался от порта"));
        QVERIFY2(canOpen(slave), "the released port stays taken");

        QVERIFY2(panel->click("Button8"), qPrintable(panel->error()));
        QTRY_VERIFY_WITH_TIMEOUT(panel->holds(slave), 5000);
        QCOMPARE(panel->textOf("Memo1"), QStringLiteral("Порт Загрёб\nОтъебался от порта\nПорт Загрёб"));
        // The grabbed port works: a command reaches the device.
        QVERIFY(panel->click("Button2"));
        QCOMPARE(panel->device().readAnswer(6), QByteArray("i01111"));

        QVERIFY2(panel->closeWindow(), qPrintable(panel->error()));
        QVERIFY2(panel->waitForExit(10000), qPrintable(panel->error()));
        QCOMPARE(panel->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(panel->process().exitCode(), 0);
        QVERIFY2(canOpen(slave), "the port stays taken after the panel closed");
    }

    void commandButtons_data()
    {
        addCommandButtonRows();
    }

    void commandButtons()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, command);
        QVERIFY2(panel->click(button), qPrintable(panel->error()));
        QCOMPARE(panel->device().readAnswer(6), command);
        // A second click sends it again: nothing is held back as a repeat.
        QVERIFY2(panel->click(button), qPrintable(panel->error()));
        QCOMPARE(panel->device().readAnswer(6), command);
    }

    void blinkAtTypedIntervals()
    {
        // Channel 11 every 50 ms, channel 10 every 100 ms.
        QVERIFY2(panel->typeInto("Edit2", "5"), qPrintable(panel->error()));
        QVERIFY2(panel->typeInto("Edit3", "10"), qPrintable(panel->error()));
        QCOMPARE(panel->device().readUntilQuiet(300, 3000), QByteArray()); // typing sends nothing

        QVERIFY2(panel->click("Button6"), qPrintable(panel->error()));
        QByteArray running;
        QDeadlineTimer deadline(15000);
        while (commands(running).count("i01101") + commands(running).count("i01100") < 8
               && !deadline.hasExpired()) {
            running += panel->device().readAtLeast(6, 200);
            // A read can end inside a command; take the rest of it.
            if (running.size() % 6)
                running += panel->device().readAtLeast(6 - int(running.size() % 6), 1000);
        }
        const QList<QByteArray> blinking = commands(running);
        QVERIFY2(!blinking.isEmpty(), running.constData());
        const auto ch11 = blinking.count("i01111") + blinking.count("i01110");
        const auto ch10 = blinking.count("i01101") + blinking.count("i01100");
        QVERIFY2(ch10 >= 8, running.constData());
        const double ratio = double(ch11) / double(ch10);
        QVERIFY2(ratio > 1.4 && ratio < 2.8,
                 qPrintable(QStringLiteral("channel 11 / channel 10 = %1 / %2").arg(ch11).arg(ch10)));

        QVERIFY2(panel->click("Button7"), qPrintable(panel->error()));
        // A tick may already be on its way as OFF is clicked.
        const QByteArray tail = panel->device().readUntilQuiet(400, 5000);
        const QList<QByteArray> all = commands(running + tail);
        QVERIFY2(!all.isEmpty(), (running + tail).constData());
        QVERIFY2(alternatesFromOn(all, "i01111", "i01110"), (running + tail).constData());
        QVERIFY2(alternatesFromOn(all, "i01101", "i01100"), (running + tail).constData());
        QCOMPARE(panel->device().readUntilQuiet(700, 3000), QByteArray());
    }

    void statusReports()
    {
        panel->device().write("K12\r\nu01121\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(memo2Colour(), statusGreen, 5000);
        QCOMPARE(panel->device().readAnswer(12), wire::followOn);
        QCOMPARE(panel->textOf("Edit1"), QStringLiteral("12 ВКлюЧЕно"));
        QCOMPARE(panel->textOf("Memo2"), QStringLiteral("K12\nu01121\n"));

        // The same state again changes no text, so nothing is sent again.
        panel->device().write("K13\r\nu01121\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(panel->textOf("Memo2"), QStringLiteral("K13\nu01121\n"), 5000);
        QCOMPARE(panel->device().readUntilQuiet(300, 3000), QByteArray());

        panel->device().write("K12\r\nu01120\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(memo2Colour(), statusRed, 5000);
        QCOMPARE(panel->device().readAnswer(12), wire::followOff);
        QCOMPARE(panel->textOf("Edit1"), QStringLiteral("12 ВЫКЛ"));

        // A chunk that is no report is shown and changes nothing else.
        panel->device().write("K12\r\nu01122\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(panel->textOf("Memo2"), QStringLiteral("K12\nu01122\n"), 5000);
        QCOMPARE(memo2Colour(), statusRed);
        QCOMPARE(panel->textOf("Edit1"), QStringLiteral("12 ВЫКЛ"));
        QCOMPARE(panel->device().readUntilQuiet(300, 3000), QByteArray());
    }

    void errorBoxForBadInterval_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::newRow("Timer1's field") << "Edit2" << "1x";
        QTest::newRow("Timer2's field") << "Edit3" << "7q";
    }

    void errorBoxForBadInterval()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QVERIFY2(panel->typeInto(field, typed), qPrintable(panel->error()));

        const auto box = panel->waitForErrorBox();
        QVERIFY2(box, qPrintable(panel->error()));
        const auto lines = panel->readBoxText(*box);
        QVERIFY2(lines, qPrintable(panel->error()));
        QVERIFY2(!lines->isEmpty(), "no text read off the box");
        QCOMPARE(lines->first(), QStringLiteral("'%1' is not a valid integer value.").arg(typed));

        QVERIFY2(panel->dismissErrorBox(*box), qPrintable(panel->error()));

        // The window goes on working.
        QVERIFY2(panel->click("Button2"), qPrintable(panel->error()));
        QCOMPARE(panel->device().readAnswer(6), QByteArray("i01111"));
    }
};

QTEST_GUILESS_MAIN(tst_e2e_panel)
#include "tst_panel.moc"
