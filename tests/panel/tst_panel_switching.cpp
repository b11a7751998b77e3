// The four commands, the blink intervals as typed, and blinking with its
// phases: the panel with no window, a pseudo-terminal as the device.
#include "common/exception.h"
#include "panel_fixture.h"
#include "vocabulary/wire.h"

#include <QTest>
#include <QTimer>

using wire::channel10;
using wire::channel11;

namespace {

// Reads how long until the TTimer's next tick from the QTimer it holds as a child; the tests use
// it to tell a timer that kept running from one that was restarted.
int remainingMs(TTimer *t)
{
    return t->findChild<QTimer *>()->remainingTime();
}

} // namespace

class TestPanelSwitching : public QObject
{
    Q_OBJECT
private slots:
    // Each of channels 11 and 10, switched on and off, with the bytes expected on the device for
    // each.
    void commandGoesOnTheWire_data()
    {
        QTest::addColumn<unsigned>("channel");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QByteArray>("command");
        // clang-format off
        QTest::newRow("11 on") << 11u << true << channel11.on;
        QTest::newRow("10 on") << 10u << true << channel10.on;
        QTest::newRow("11 off") << 11u << false << channel11.off;
        QTest::newRow("10 off") << 10u << false << channel10.off;
        // clang-format on
    }
    // A command goes out once while the port is held; after release() the same call sends nothing
    // and shows no error box.
    void commandGoesOnTheWire()
    {
        QFETCH(unsigned, channel);
        QFETCH(bool, on);
        QFETCH(QByteArray, command);
        PanelUnderTest p;
        p.command(channel, on);
        QCOMPARE(p.wire(), command);
        p.handle([&] { p->release(); });
        p.command(channel, on);
        QCOMPARE(p.wire(), QByteArray());
        QVERIFY(p.errors().isEmpty());
    }

    // Intervals are typed in hundredths of a second and multiplied by ten with unsigned
    // wrap-around: "50" gives 500 ms, "-1" gives -10, that is 4294967286, and 2147483647 times ten
    // also wraps to 4294967286.
    void typedIntervals_data()
    {
        QTest::addColumn<QString>("typed"); // typed after selecting all
        QTest::addColumn<quint32>("interval"); // Timer1 afterwards
        QTest::addColumn<QStringList>("errors"); // the error boxes shown on the way
        // clang-format off
        QTest::newRow("hundredths") << "50" << 500u << QStringList{};
        // "$" alone fails and shows its box; "$A" then reads as hex 10, so 100 ms.
        QTest::newRow("hex ten") << "$A" << 100u << QStringList{"'$' is not a valid integer value."};
        QTest::newRow("zero") << "0" << 0u << QStringList{};
        QTest::newRow("minus one wraps") << "-1" << 4294967286u
                                         << QStringList{"'-' is not a valid integer value."};
        QTest::newRow("large wraps") << "2147483647" << 4294967286u << QStringList{};
        // The full text overflows and fails, so the last good prefix "214748364" stays, times ten
        // 2147483640.
        QTest::newRow("out of range") << "2147483648" << 2147483640u
                                      << QStringList{"'2147483648' is not a valid integer value."};
        // The failing keystroke leaves the value from "5", so 50 ms.
        QTest::newRow("trailing blank") << "5 " << 50u << QStringList{"'5 ' is not a valid integer value."};
        QTest::newRow("letters") << "5x" << 50u << QStringList{"'5x' is not a valid integer value."};
        // clang-format on
    }
    void typedIntervals()
    {
        QFETCH(QString, typed);
        QFETCH(quint32, interval);
        QFETCH(QStringList, errors);
        PanelUnderTest p;
        // Each keystroke converts the text so far: the last good one stays.
        p.typeInterval(11, typed);
        QCOMPARE(p->intervalText(11), typed);
        QCOMPARE(p->Timer1->Interval(), interval);
        // Only channel 11 was typed into, so Timer2 keeps the default of 1000 ms.
        QCOMPARE(p->Timer2->Interval(), 1000u);
        QCOMPARE(p.errors(), errors);
    }

    void typingZeroAfterTheOne()
    {
        PanelUnderTest p;
        p.handle([&] { p->setIntervalText(11, QStringLiteral("10")); });
        QCOMPARE(p->Timer1->Interval(), 100u);
        // Deleting everything is an error for the empty text; nothing changes.
        QVERIFY_THROWS_EXCEPTION(EConvertError, p->setIntervalText(10, QString()));
        QCOMPARE(p->Timer2->Interval(), 1000u);
        p.handle([&] { p->setIntervalText(10, QString()); });
        QCOMPARE(p.errors(), QStringList{"'' is not a valid integer value."});
        QCOMPARE(p.errorBox.captions, QStringList{Application->Title()});
        QCOMPARE(p->Timer2->Interval(), 1000u);
    }

    void zeroIntervalKeepsTheTimerEnabledButSilent()
    {
        PanelUnderTest p;
        p.handle([&] { p->setIntervalText(11, QStringLiteral("0")); });
        p.handle([&] { p->setIntervalText(10, QStringLiteral("0")); });
        p.handle([&] { p->setBlinking(true); });
        // Zero stops the ticks without disabling the timers, so Enabled() stays true while nothing
        // reaches the wire.
        QVERIFY(p->Timer1->Enabled() && p->Timer2->Enabled());
        QTest::qWait(200);
        QCOMPARE(p.wire(), QByteArray());
        // A non-zero interval starts the ticks again.
        p.handle([&] { p->setIntervalText(11, QStringLiteral("2")); });
        // "2" is 20 ms, so the first tick comes quickly and sends channel 11's on command.
        QCOMPARE(p.device->readAtLeast(6), channel11.on);
    }

    void onAndOffKeepThePhases()
    {
        PanelUnderTest p;
        p.handle([&] { p->setIntervalText(11, QStringLiteral("20")); });
        // Channel 10 stays out of the way.
        p.handle([&] { p->setIntervalText(10, QStringLiteral("100000")); });
        p.handle([&] { p->setBlinking(true); });
        QVERIFY(p->Timer1->Enabled() && p->Timer2->Enabled());
        QCOMPARE(p.device->readAtLeast(6), channel11.on);

        // A second "On" does not restart the running timers.
        QTRY_VERIFY(remainingMs(p->Timer1) < 150);
        p.handle([&] { p->setBlinking(true); });
        QVERIFY(remainingMs(p->Timer1) < 150);

        p.handle([&] { p->setBlinking(false); });
        QVERIFY(!p->Timer1->Enabled() && !p->Timer2->Enabled());
        // The first read drains anything sent before the stop; the second shows that nothing more
        // comes.
        p.wire(300);
        QCOMPARE(p.wire(300), QByteArray());
        const int32_t phase = p->Timer1Phase;
        p.handle([&] { p->setBlinking(true); });
        // Blinking resumes from the stored phase: after an on (phase 1) the next tick sends off,
        // otherwise on.
        QCOMPARE(p.device->readAtLeast(6), phase == 1 ? channel11.off : channel11.on);
    }

    void grabWhileBlinkingSwitchesOnNext()
    {
        PanelUnderTest p;
        p.handle([&] { p->setIntervalText(11, QStringLiteral("10")); });
        p.handle([&] { p->setIntervalText(10, QStringLiteral("10")); });
        p.handle([&] { p->setBlinking(true); });
        // Twelve bytes are enough for one command from each timer, and each of those ticks leaves
        // its phase at 1.
        QCOMPARE(p.device->readAtLeast(12).size(), 12); // both timers ticked: phase 1
        p.handle([&] { p->setBlinking(false); });
        p.wire();
        QCOMPARE(p->Timer1Phase, 1);
        QCOMPARE(p->Timer2Phase, 1);
        // grab() resets both phases to 0, so the next ticks start again with on for both channels.
        p.handle([&] { p->grab(); });
        QCOMPARE(p->Timer1Phase, 0);
        QCOMPARE(p->Timer2Phase, 0);
        p.handle([&] { p->setBlinking(true); });
        const QByteArray next = p.device->readAtLeast(12).left(12);
        const QList<QByteArray> commands = wire::commands(next);
        QVERIFY2(!commands.isEmpty(), next.constData());
        QCOMPARE(channel11.in(commands).value(0), channel11.on);
        QCOMPARE(channel10.in(commands).value(0), channel10.on);
    }

    void channelsBlinkAtTheirOwnIntervals()
    {
        PanelUnderTest p;
        // "5" is 50 ms and "15" is 150 ms; at least 180 bytes are read, waiting up to ten seconds.
        p.typeInterval(11, QStringLiteral("5"));
        p.typeInterval(10, QStringLiteral("15"));
        p.handle([&] { p->setBlinking(true); });
        QByteArray sent = p.device->readAtLeast(6 * 30, 10000);
        p.handle([&] { p->setBlinking(false); });
        sent += p.wire();
        const QList<QByteArray> commands = wire::commands(sent);
        QVERIFY2(!commands.isEmpty(), sent.constData());
        QVERIFY(channel11.alternatesFromOn(commands));
        QVERIFY(channel10.alternatesFromOn(commands));
        // 50 ms against 150 ms: channel 11 ticks about three times as often.
        const auto ch11 = channel11.in(commands).size();
        const auto ch10 = channel10.in(commands).size();
        // The expected ratio is three; requiring only two leaves room for timing jitter.
        QVERIFY2(ch11 >= 2 * ch10, qPrintable(QString("%1 vs %2").arg(ch11).arg(ch10)));
    }

    void blinkingWithThePortClosedStillAdvances()
    {
        PanelUnderTest p;
        p.handle([&] { p->release(); });
        // The interval is set on the timer directly, 10 ms, and the phase goes to 1 and back to 0
        // though nothing reaches the device.
        p->Timer1->SetInterval(10);
        p.handle([&] { p->setBlinking(true); });
        QTRY_COMPARE(p->Timer1Phase, 1);
        QTRY_COMPARE(p->Timer1Phase, 0);
        QCOMPARE(p.wire(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestPanelSwitching)
#include "tst_panel_switching.moc"
