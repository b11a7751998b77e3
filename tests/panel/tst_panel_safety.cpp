// The safety rules in the panel with no window, against a pseudo-terminal as
// the device: the operator's commands, real reports, real timers. Times are
// those at which the test saw each command arrive; the device side is read
// every millisecond.
#include "arriving_commands.h"
#include "command_stamps.h"
#include "panel_fixture.h"
#include "vocabulary/wire.h"

#include <QElapsedTimer>
#include <QTest>

using wire::channel10;
using wire::channel11;

namespace {

// How early a command can seem to arrive next to one read just before it.
constexpr qint64 readSlackMs = 5;

using Arrival = ArrivingCommands::Arrival;

// The device's side, stamping each command with when it arrived, while the
// panel's event loop runs.
class TimedDevice : public ArrivingCommands
{
public:
    explicit TimedDevice(PtyDevice &device) : ArrivingCommands(device, m_clock)
    {
        m_clock.start();
    }

    qint64 now() const { return m_clock.elapsed(); }

    // Runs the panel's event loop for ms, taking what arrives.
    void runFor(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            pumpAndTake();
    }
    // Runs it until count commands have arrived in all (or 5 s passed).
    bool waitFor(int count)
    {
        QDeadlineTimer deadline(5000);
        while (arrivals.size() < count && !deadline.hasExpired())
            pumpAndTake();
        return arrivals.size() >= count;
    }

private:
    void pumpAndTake()
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        take(1);
    }

    QElapsedTimer m_clock;
};

struct SafePanel
{
    explicit SafePanel(SettingsResolver::CommandLineValues given)
        : p(std::move(given)), timed(*p.device)
    {}

    PanelUnderTest p;
    TimedDevice timed;
};

SettingsResolver::CommandLineValues interlock(int ms)
{
    return {{SettingKey::InterlockMs, QString::number(ms)}};
}

} // namespace

class TestPanelSafety : public QObject
{
    Q_OBJECT
private slots:
    // Right after the grab neither channel is known to be off.
    void commandsBreakBeforeMake()
    {
        SafePanel s(interlock(300));
        PanelUnderTest &p = s.p;
        TimedDevice &d = s.timed;

        p.command(11, true); // вкл
        // During the wait the panel goes on: a typed interval takes at once.
        d.runFor(50);
        p.typeInterval(11, QStringLiteral("7"));
        QCOMPARE(p->Timer1->Interval(), 70u);
        QCOMPARE(d.commands(), QList<QByteArray>{channel10.off});
        QVERIFY(d.waitFor(2));

        p.command(10, true); // ON
        const qint64 given = d.now();
        QVERIFY(d.waitFor(4));
        QCOMPARE(d.commands(),
                 QList<QByteArray>({channel10.off, channel11.on, channel11.off, channel10.on}));
        QVERIFY(d.arrivals[1].ms - d.arrivals[0].ms >= 300 - readSlackMs);
        // At once: not held behind a wait of the interlock's.
        QVERIFY(d.arrivals[2].ms - given < 300 - readSlackMs);
        QVERIFY(d.arrivals[3].ms - d.arrivals[2].ms >= 300 - readSlackMs);
        QVERIFY(p.lines.has(QStringLiteral("send i01100 (interlock for i01111)")));
        QVERIFY(p.lines.has(QStringLiteral("send i01110 (interlock for i01101)")));
        QVERIFY(p.errors().isEmpty());
    }

    // The follower keeps its two commands and their order; the interlock
    // puts the OFF in front and waits.
    void followerWaitsBehindTheInterlock()
    {
        SafePanel s(interlock(300));
        PanelUnderTest &p = s.p;
        TimedDevice &d = s.timed;
        p.command(10, true); // ON: 10 on, after 11's OFF
        QVERIFY(d.waitFor(2));
        d.arrivals.clear();

        p.device->write(wire::reportOn);
        QVERIFY(d.waitFor(3));
        d.runFor(100);
        QCOMPARE(d.commands(), QList<QByteArray>({channel10.off, channel11.on, channel10.off}));
        QVERIFY(d.arrivals[1].ms - d.arrivals[0].ms >= 300 - readSlackMs);
    }

    // Both blinking fast against a short interlock: at the device 11 and 10
    // are never on together, and no ON comes too soon after the other's OFF.
    void blinkingNeverOverlaps()
    {
        SafePanel s(interlock(50));
        PanelUnderTest &p = s.p;
        // Stamped on a thread of its own: a test thread that a loaded machine
        // holds up would stamp an OFF late and make the ON after it look early.
        CommandStamps stamps(p.device->masterFd());
        for (unsigned channel : {11u, 10u})
            p.typeInterval(channel, QStringLiteral("10"));
        p.handle([&] { p->setBlinking(true); });
        QTest::qWait(3000);
        p.handle([&] { p->setBlinking(false); });
        QTest::qWait(200);

        const QList<CommandStamps::Arrival> arrivals = stamps.arrivals();
        QVERIFY(arrivals.size() > 20);
        bool on11 = true, on10 = true; // unknown after the grab: maybe on
        double off11 = -1000, off10 = -1000;
        for (const CommandStamps::Arrival &a : arrivals) {
            const bool is11 = channel11.in({a.command}).size() == 1;
            const bool on = a.command == channel11.on || a.command == channel10.on;
            (is11 ? on11 : on10) = on;
            if (!on)
                (is11 ? off11 : off10) = a.ms;
            QVERIFY2(!(on11 && on10), qPrintable(QStringLiteral("both on at %1 ms").arg(a.ms)));
            if (on)
                QVERIFY2(a.ms - (is11 ? off10 : off11) >= 50 - 20,
                         qPrintable(QStringLiteral("%1 at %2 ms").arg(a.command).arg(a.ms)));
        }
    }

    // Both channels OFF right after every grab and right before every
    // release, on the wire before the port closes.
    void knownStateAtGrabAndRelease()
    {
        PanelUnderTest p({{SettingKey::GrabState, QStringLiteral("off")},
                          {SettingKey::ReleaseState, QStringLiteral("off")}});
        const QByteArray bothOff = channel11.off + channel10.off;
        QCOMPARE(p.wire(), bothOff);
        p.handle([&] { p->release(); }); // отпустить порт
        QCOMPARE(p.wire(), bothOff);
        p.handle([&] { p->grab(); }); // Зацепить порт
        QCOMPARE(p.wire(), bothOff);
        p->close(QStringLiteral("window closed"));
        QCOMPARE(p.wire(), bothOff);
        QVERIFY(p.lines.has(QStringLiteral("send i01110 (grab_state)")));
        QVERIFY(p.lines.has(QStringLiteral("send i01100 (release_state)")));
    }

    // A grab while an ON waits for the interlock: the grab state goes out at
    // once and takes the ON's place; nothing waits behind the old wait.
    void grabWhileTheInterlockWaits()
    {
        SafePanel s({{SettingKey::InterlockMs, QStringLiteral("300")},
                     {SettingKey::GrabState, QStringLiteral("off")}});
        PanelUnderTest &p = s.p;
        TimedDevice &d = s.timed;
        QVERIFY(d.waitFor(2)); // the start's grab state
        d.arrivals.clear();
        p.command(11, true); // вкл: waits behind 10's OFF
        p.handle([&] { p->grab(); }); // Зацепить порт
        const qint64 grabbed = d.now();
        QVERIFY(d.waitFor(2));
        d.runFor(400);
        QCOMPARE(d.commands(), QList<QByteArray>({channel11.off, channel10.off}));
        QVERIFY(d.arrivals[1].ms - grabbed < 300 - readSlackMs);
        QVERIFY(p.lines.has(QString::fromUtf8("send i01111 (button \"вкл\") not sent: replaced by "
                                              "i01110 while the interlock waited")));
    }

    // Only the operator switches: remote callers are refused and recorded.
    void lockedOut()
    {
        PanelUnderTest p({{SettingKey::Remote, QStringLiteral("off")}});
        const QString caller = QStringLiteral("bus :1.7 pid 1 test");
        QCOMPARE(p->switchChannel(11, true, caller), PanelControl::Result::RemoteOff);
        QCOMPARE(p->releasePort(caller), PanelControl::Result::RemoteOff);
        QVERIFY(p->portOpen());
        QCOMPARE(p.wire(), QByteArray());
        p.command(11, true); // вкл
        QCOMPARE(p.wire(), channel11.on);
        QVERIFY(p.lines.has(QStringLiteral("rule refused switch 11 ON (") + caller
                            + QStringLiteral("): remote=off")));
    }

    // The limit is for remote callers alone: past it, the operator's
    // commands still switch.
    void limitLeavesTheOperatorAlone()
    {
        PanelUnderTest p({{SettingKey::RemotePerSecond, QStringLiteral("1")}});
        const QString caller = QStringLiteral("bus :1.7 pid 1 test");
        QCOMPARE(p->switchChannel(11, true, caller), PanelControl::Result::Done);
        QCOMPARE(p->switchChannel(11, false, caller), PanelControl::Result::TooFast);
        QCOMPARE(p.wire(), channel11.on);
        p.command(11, false); // Выкл
        p.command(11, true); // вкл
        QCOMPARE(p.wire(), channel11.off + channel11.on);
    }

    // A remote grab or release counts against the limit as a channel of its
    // own, the port; the operator's grab and release stay free.
    void limitCountsGrabAndReleaseAsThePort()
    {
        PanelUnderTest p({{SettingKey::RemotePerSecond, QStringLiteral("2")}});
        const QString caller = QStringLiteral("mqtt relaypanel/bench3/port/set");
        QCOMPARE(p->releasePort(caller), PanelControl::Result::Done);
        QCOMPARE(p->grabPort(caller), PanelControl::Result::Done);
        QCOMPARE(p->releasePort(caller), PanelControl::Result::TooFast);
        QCOMPARE(p->grabPort(caller), PanelControl::Result::TooFast);
        QVERIFY(p->portOpen());
        QVERIFY(p.lines.has(QStringLiteral("rule refused release (") + caller
                            + QStringLiteral("): remote_per_second=2")));
        QVERIFY(p.lines.has(QStringLiteral("rule refused grab (") + caller));
        // The channels' own counts are apart from the port's.
        QCOMPARE(p->switchChannel(11, true, caller), PanelControl::Result::Done);
        p.handle([&] { p->release(); });
        QVERIFY(!p->portOpen());
        p.handle([&] { p->grab(); });
        QVERIFY(p->portOpen());
    }
};

QTEST_GUILESS_MAIN(TestPanelSafety)
#include "tst_panel_safety.moc"
