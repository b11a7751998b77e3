/*
 * Drives OnceScenario with a real PtyLine and a PanelEnd opened on the line's slave path. The
 * OnceOnALine helper plays the simulator loop's part: opening and settling the port, queuing and
 * writing the input report, and clearing the line, queue and scenario on close. The tests check
 * that the single report starts only after the 50 ms settle time, and that it counts as delivered
 * only once the panel is confirmed to have read it. They also check that a report left unread when
 * the port closes is sent again after the next open.
 */
#include "channel_bank.h"
#include "once_scenario.h"
#include "output_queue.h"
#include "panel_end.h"
#include "port_presence.h"
#include "pty_line.h"
#include "vocabulary/wire.h"

#include <QTest>

#include <algorithm>

using namespace std::chrono_literals;
using wire::reportOn;

namespace {

// --once on a real line, with the steps the simulator's loop takes around
// it played by the test.
struct OnceOnALine
{
    PtyLine line{true};
    ChannelBank bank;
    // A settle time of 0.05 s, which openAndStart expects to see as a deadline 50 ms after the
    // open.
    PortPresence port{0.05};
    OutputQueue queue;
    OnceScenario once{true, bank, line};

    // Opens the port as the panel does, and starts the report once settled.
    bool openAndStart(PanelEnd &panel, SimTime at)
    {
        // Fails if the panel could not open the line, if the port did not register a new open, or
        // if the settle deadline is not 50 ms later.
        if (!panel.isOpen() || !port.opened(at) || once.nextDeadline(at, port) != at + 50ms)
            return false;
        // The report must not start one millisecond before settling, and must start exactly at the
        // settle time.
        return !once.startIfSettled(at + 49ms, port) && once.startIfSettled(at + 50ms, port);
    }
    // What the simulator does once the scenario has started the report.
    bool writeReport(SimTime now)
    {
        queue.push(inputReportChunk(bank.input()));
        // Succeeds only when the whole chunk went out in a single writeTo, leaving nothing queued.
        return queue.writeTo(line, now) == OutputQueue::WriteResult::Written && queue.empty();
    }
    void closePort(PanelEnd &panel)
    {
        panel.close();
        // Clears state only when the port registers the close: unread bytes on the line and queued
        // output are dropped, and the scenario is told.
        if (port.closed()) {
            line.discardUnread();
            queue.clear();
            once.onPortClosed();
        }
    }
    bool awaitPanelRead()
    {
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            // Polls the line's port events every 5 ms for up to 5 s, until a Read event appears.
            const std::vector<PtyLine::PortEvent> events = line.takePortEvents();
            if (std::find(events.begin(), events.end(), PtyLine::PortEvent::Read) != events.end())
                return true;
            QTest::qWait(5);
        }
        return false;
    }
};

} // namespace

class OnceScenarioTest : public QObject
{
    Q_OBJECT

private slots:
    void waitsForThePortThenForThePanelToRead()
    {
        OnceOnALine s;
        const SimTime t0 = SimClock::now();
        QVERIFY(!s.once.startIfSettled(t0, s.port));
        QVERIFY(!s.once.nextDeadline(t0, s.port));

        PanelEnd panel(s.line.slavePath());
        QVERIFY(s.openAndStart(panel, t0));
        QVERIFY(s.bank.input());
        const SimTime t1 = t0 + 50ms;
        // Even well past the settle time a second start is refused, so only one report is started.
        QVERIFY(!s.once.startIfSettled(t1 + 1s, s.port)); // one report
        // There is no deadline until the report has been written and drained.
        QVERIFY(!s.once.nextDeadline(t1, s.port)); // not written yet

        QVERIFY(s.writeReport(t1));
        QTRY_COMPARE_WITH_TIMEOUT(s.line.unreadByPanel(), int(reportOn.size()), 5000);
        s.once.onOutputDrained(t1);
        QVERIFY(!s.once.done());
        // Asked 10 ms after draining, the next check falls at t1 + 110 ms.
        QCOMPARE(s.once.nextDeadline(t1 + 10ms, s.port), std::optional<SimTime>(t1 + 110ms));
        // The report still sits unread on the line here, so this confirmation does not finish the
        // scenario.
        s.once.confirmRead(t1 + 100ms);
        QVERIFY(!s.once.done());

        // Once the panel has taken the bytes, the next confirmation completes the scenario and
        // leaves no further deadline.
        QCOMPARE(panel.take(reportOn.size()), reportOn);
        s.once.confirmRead(t1 + 200ms);
        QVERIFY(s.once.done());
        QVERIFY(!s.once.nextDeadline(t1 + 200ms, s.port));
    }

    // An empty line right after writing may only mean the kernel has not
    // handed the bytes over yet: without having seen them waiting, only a
    // read by the panel counts.
    void aReportGoneUnseenCountsOnceThePanelIsSeenReading()
    {
        OnceOnALine s;
        const SimTime t0 = SimClock::now();
        PanelEnd panel(s.line.slavePath());
        QVERIFY(s.openAndStart(panel, t0));
        const SimTime t1 = t0 + 50ms;
        QVERIFY(s.writeReport(t1));
        QCOMPARE(panel.take(reportOn.size()), reportOn);

        // The panel read the bytes before the scenario looked, so an empty line alone is not taken
        // as a read.
        s.once.onOutputDrained(t1);
        s.once.confirmRead(t1 + 1s);
        QVERIFY(!s.once.done());

        QVERIFY(s.awaitPanelRead());
        // Only after the line reports a Read event does the confirmation finish.
        s.once.onPanelRead();
        s.once.confirmRead(t1 + 1s);
        QVERIFY(s.once.done());
    }

    void aReportLeftUnreadIsSentAgainAfterTheNextOpen()
    {
        OnceOnALine s;
        const SimTime t0 = SimClock::now();
        {
            PanelEnd first(s.line.slavePath());
            QVERIFY(s.openAndStart(first, t0));
            QVERIFY(s.writeReport(t0 + 50ms));
            QTRY_COMPARE_WITH_TIMEOUT(s.line.unreadByPanel(), int(reportOn.size()), 5000);
            s.once.onOutputDrained(t0 + 50ms);
            // Closing with the report still unread leaves the scenario unfinished, with no
            // deadline and no start until the port opens again.
            s.closePort(first);
        }
        const SimTime t2 = t0 + 1s;
        QVERIFY(!s.once.done());
        QVERIFY(!s.once.nextDeadline(t2, s.port));
        QVERIFY(!s.once.startIfSettled(t2, s.port));

        PanelEnd second(s.line.slavePath());
        // The second open settles and starts the report anew, just as the first did.
        QVERIFY(s.openAndStart(second, t2));
        QVERIFY(s.writeReport(t2 + 50ms));
        s.once.onOutputDrained(t2 + 50ms);
        QCOMPARE(second.take(reportOn.size()), reportOn);
        QVERIFY(s.awaitPanelRead());
        s.once.onPanelRead();
        s.once.confirmRead(t2 + 1s);
        QVERIFY(s.once.done());
    }
};

QTEST_GUILESS_MAIN(OnceScenarioTest)
#include "test_once_scenario.moc"
