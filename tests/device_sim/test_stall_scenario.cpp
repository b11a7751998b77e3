/*
 * Unit tests of StallScenario, fed explicit times from SimClock rather than real waiting.
 * holdsLine tells whether the device is kept from reading. nextDeadline tells when onTimer must
 * next be called, and onPortOpened starts the count.
 */
#include "stall_scenario.h"

#include <QTest>

#include <limits>

using namespace std::chrono_literals;

class StallScenarioTest : public QObject
{
    Q_OBJECT

private slots:
    // The line is held from the start; the time counts from the first open
    // only, and a reopen does not start it again.
    void holdsTheLineForItsTimeAfterTheFirstOpen()
    {
        StallScenario stall(0.3);
        const SimTime t0 = SimClock::now();
        QVERIFY(stall.holdsLine());
        QVERIFY(!stall.nextDeadline());
        // Before any open there is no deadline, and a timer even an hour later does not release
        // the line.
        stall.onTimer(t0 + 1h);
        QVERIFY(stall.holdsLine());

        stall.onPortOpened(t0);
        QCOMPARE(stall.nextDeadline(), std::optional<SimTime>(t0 + 300ms));
        // A second open at 200 ms leaves the deadline at t0 + 300 ms.
        stall.onPortOpened(t0 + 200ms);
        QCOMPARE(stall.nextDeadline(), std::optional<SimTime>(t0 + 300ms));

        // The line is held up to 1 ms before the deadline and released exactly at it.
        stall.onTimer(t0 + 299ms);
        QVERIFY(stall.holdsLine());
        stall.onTimer(t0 + 300ms);
        QVERIFY(!stall.holdsLine());
        QVERIFY(!stall.nextDeadline());
        stall.onPortOpened(t0 + 1s);
        QVERIFY(!stall.holdsLine());
    }

    void anInfiniteStallNeverReads()
    {
        // With an infinite stall an open sets no deadline, so the line is never released.
        StallScenario stall(std::numeric_limits<double>::infinity());
        const SimTime t0 = SimClock::now();
        stall.onPortOpened(t0);
        QVERIFY(!stall.nextDeadline());
        stall.onTimer(t0 + 24h);
        QVERIFY(stall.holdsLine());
    }
};

QTEST_GUILESS_MAIN(StallScenarioTest)
#include "test_stall_scenario.moc"
