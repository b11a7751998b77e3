// The safety rules in the window, against a pseudo-terminal as the device:
// real clicks, real reports, real timers. Times are those at which the test
// saw each command arrive; the device side is read every millisecond.
#include "arriving_commands.h"
#include "command_stamps.h"
#include "followed_record.h"
#include "form_fixture.h"
#include "record/switching_record.h"
#include "vocabulary/wire.h"

#include <QElapsedTimer>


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
    {
        record.follow(&lines);
        f = std::make_unique<FormUnderTest>(std::move(given), record);
        timed = std::make_unique<TimedDevice>(*f->device);
    }
    ~SafePanel() { f.reset(); }

    SwitchingRecord record;
    FollowedRecord lines;
    std::unique_ptr<FormUnderTest> f;
    std::unique_ptr<TimedDevice> timed;
};

SettingsResolver::CommandLineValues interlock(int ms)
{
    return {{SettingKey::InterlockMs, QString::number(ms)}};
}

} // namespace

class TestSafety : public QObject
{
    Q_OBJECT
private slots:
    // Right after the grab neither channel is known to be off.
    void clicksBreakBeforeMake()
    {
        SafePanel p(interlock(300));
        FormUnderTest &f = *p.f;
        TimedDevice &d = *p.timed;

        QTest::mouseClick(f->Button2, Qt::LeftButton); // вкл: 11 on
        // During the wait the window goes on: a typed interval takes at once.
        d.runFor(50);
        f->Edit2->selectAll();
        QTest::keyClicks(f->Edit2, QStringLiteral("7"));
        QCOMPARE(f->Timer1->Interval(), 70u);
        QCOMPARE(d.commands(), QList<QByteArray>{channel10.off});
        QVERIFY(d.waitFor(2));

        QTest::mouseClick(f->Button3, Qt::LeftButton); // ON: 10 on
        const qint64 clicked = d.now();
        QVERIFY(d.waitFor(4));
        QCOMPARE(d.commands(),
                 QList<QByteArray>({channel10.off, channel11.on, channel11.off, channel10.on}));
        QVERIFY(d.arrivals[1].ms - d.arrivals[0].ms >= 300 - readSlackMs);
        // At once: not held behind a wait of the interlock's.
        QVERIFY(d.arrivals[2].ms - clicked < 300 - readSlackMs);
        QVERIFY(d.arrivals[3].ms - d.arrivals[2].ms >= 300 - readSlackMs);
        QVERIFY(p.lines.has(QStringLiteral("send i01100 (interlock for i01111)")));
        QVERIFY(p.lines.has(QStringLiteral("send i01110 (interlock for i01101)")));
        QVERIFY(f.errors.isEmpty());
    }

    // The follower keeps its two commands and their order; the interlock
    // puts the OFF in front and waits.
    void followerWaitsBehindTheInterlock()
    {
        SafePanel p(interlock(300));
        FormUnderTest &f = *p.f;
        TimedDevice &d = *p.timed;
        QTest::mouseClick(f->Button3, Qt::LeftButton); // 10 on, after 11's OFF
        QVERIFY(d.waitFor(2));
        d.arrivals.clear();

        f.device->write(wire::reportOn);
        QVERIFY(d.waitFor(3));
        d.runFor(100);
        QCOMPARE(d.commands(), QList<QByteArray>({channel10.off, channel11.on, channel10.off}));
        QVERIFY(d.arrivals[1].ms - d.arrivals[0].ms >= 300 - readSlackMs);
    }

    // Both blinking fast against a short interlock: at the device 11 and 10
    // are never on together, and no ON comes too soon after the other's OFF.
    void blinkingNeverOverlaps()
    {
        SafePanel p(interlock(50));
        FormUnderTest &f = *p.f;
        // Stamped on a thread of its own: a test thread that a loaded machine
        // holds up would stamp an OFF late and make the ON after it look early.
        CommandStamps stamps(f.device->masterFd());
        for (TEdit *field : {f->Edit2, f->Edit3}) {
            field->selectAll();
            QTest::keyClicks(field, QStringLiteral("10"));
        }
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QTest::qWait(3000);
        QTest::mouseClick(f->Button7, Qt::LeftButton);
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
        SafePanel p({{SettingKey::GrabState, QStringLiteral("off")},
                     {SettingKey::ReleaseState, QStringLiteral("off")}});
        FormUnderTest &f = *p.f;
        const QByteArray bothOff = channel11.off + channel10.off;
        QCOMPARE(f.wire(), bothOff);
        QTest::mouseClick(f->Button1, Qt::LeftButton); // отпустить порт
        QCOMPARE(f.wire(), bothOff);
        QTest::mouseClick(f->Button8, Qt::LeftButton); // Зацепить порт
        QCOMPARE(f.wire(), bothOff);
        f->close();
        QCOMPARE(f.wire(), bothOff);
        QVERIFY(p.lines.has(QStringLiteral("send i01110 (grab_state)")));
        QVERIFY(p.lines.has(QStringLiteral("send i01100 (release_state)")));
    }

    // A grab while an ON waits for the interlock: the grab state goes out at
    // once and takes the ON's place; nothing waits behind the old wait.
    void grabWhileTheInterlockWaits()
    {
        SafePanel p({{SettingKey::InterlockMs, QStringLiteral("300")},
                     {SettingKey::GrabState, QStringLiteral("off")}});
        FormUnderTest &f = *p.f;
        TimedDevice &d = *p.timed;
        QVERIFY(d.waitFor(2)); // the start's grab state
        d.arrivals.clear();
        QTest::mouseClick(f->Button2, Qt::LeftButton); // вкл: waits behind 10's OFF
        QTest::mouseClick(f->Button8, Qt::LeftButton); // Зацепить порт
        const qint64 grabbed = d.now();
        QVERIFY(d.waitFor(2));
        d.runFor(400);
        QCOMPARE(d.commands(), QList<QByteArray>({channel11.off, channel10.off}));
        QVERIFY(d.arrivals[1].ms - grabbed < 300 - readSlackMs);
        QVERIFY(p.lines.has(QString::fromUtf8("send i01111 (button \"вкл\") not sent: replaced by "
                                              "i01110 while the interlock waited")));
    }

    // Only the window switches: remote callers are refused and recorded.
    void lockedOut()
    {
        SafePanel p({{SettingKey::Remote, QStringLiteral("off")}});
        FormUnderTest &f = *p.f;
        const QString caller = QStringLiteral("bus :1.7 pid 1 test");
        QCOMPARE(f->panel().switchChannel(11, true, caller), PanelControl::Result::RemoteOff);
        QCOMPARE(f->panel().releasePort(caller), PanelControl::Result::RemoteOff);
        QVERIFY(f->panel().portOpen());
        QCOMPARE(f.wire(), QByteArray());
        QTest::mouseClick(f->Button2, Qt::LeftButton);
        QCOMPARE(f.wire(), channel11.on);
        QVERIFY(p.lines.has(QStringLiteral("rule refused switch 11 ON (") + caller
                            + QStringLiteral("): remote=off")));
    }

    // The limit is for remote callers alone: past it, clicks still switch.
    void limitLeavesClicksAlone()
    {
        SafePanel p({{SettingKey::RemotePerSecond, QStringLiteral("1")}});
        FormUnderTest &f = *p.f;
        const QString caller = QStringLiteral("bus :1.7 pid 1 test");
        QCOMPARE(f->panel().switchChannel(11, true, caller), PanelControl::Result::Done);
        QCOMPARE(f->panel().switchChannel(11, false, caller), PanelControl::Result::TooFast);
        QCOMPARE(f.wire(), channel11.on);
        QTest::mouseClick(f->Button4, Qt::LeftButton); // Выкл
        QTest::mouseClick(f->Button2, Qt::LeftButton); // вкл
        QCOMPARE(f.wire(), channel11.off + channel11.on);
    }

    // A remote grab or release counts against the limit as a channel of its
    // own, the port; the window's buttons stay free.
    void limitCountsGrabAndReleaseAsThePort()
    {
        SafePanel p({{SettingKey::RemotePerSecond, QStringLiteral("2")}});
        FormUnderTest &f = *p.f;
        const QString caller = QStringLiteral("mqtt relaypanel/bench3/port/set");
        QCOMPARE(f->panel().releasePort(caller), PanelControl::Result::Done);
        QCOMPARE(f->panel().grabPort(caller), PanelControl::Result::Done);
        QCOMPARE(f->panel().releasePort(caller), PanelControl::Result::TooFast);
        QCOMPARE(f->panel().grabPort(caller), PanelControl::Result::TooFast);
        QVERIFY(f->panel().portOpen());
        QVERIFY(p.lines.has(QStringLiteral("rule refused release (") + caller
                            + QStringLiteral("): remote_per_second=2")));
        QVERIFY(p.lines.has(QStringLiteral("rule refused grab (") + caller));
        // The channels' own counts are apart from the port's.
        QCOMPARE(f->panel().switchChannel(11, true, caller), PanelControl::Result::Done);
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        QVERIFY(!f->panel().portOpen());
        QTest::mouseClick(f->Button8, Qt::LeftButton);
        QVERIFY(f->panel().portOpen());
    }
};

QTEST_MAIN(TestSafety)
#include "tst_tform1_safety.moc"
