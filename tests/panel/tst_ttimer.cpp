#include "error_box_recorder.h"

#include "common/exception.h"
#include "panel/ttimer.h"

#include <QElapsedTimer>
#include <QtTest>

#include <thread>

namespace {

// A timer with a handler that notes when each tick came.
struct TickLog
{
    TTimer timer;
    QElapsedTimer clock;
    QList<qint64> ticks;

    explicit TickLog(uint32_t interval)
    {
        clock.start();
        timer.SetInterval(interval);
        timer.SetOnTimer([this](TObject *) { ticks << clock.elapsed(); });
    }
    // Lets the event loop run for a while so that a due tick would come.
    void runFor(qint64 ms)
    {
        const qint64 until = clock.elapsed() + ms;
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= until, int(ms) + 5000);
    }
};

} // namespace

class TestTTimer : public QObject
{
    Q_OBJECT
private slots:
    void ticksThroughDispatcher();
    void changeRestartsOnlyWhenValueDiffers_data();
    void changeRestartsOnlyWhenValueDiffers();
    void stoppedWhileStillEnabled_data();
    void stoppedWhileStillEnabled();
    void refusedTimerThrows();
};

void TestTTimer::ticksThroughDispatcher()
{
    ErrorBoxRecorder errors;
    TTimer timer;
    QCOMPARE(timer.Interval(), 1000u);
    QVERIFY(timer.Enabled());

    int ticks = 0;
    timer.SetInterval(10);
    timer.SetOnTimer([&](TObject *sender) {
        QCOMPARE(sender, &timer);
        if (++ticks == 2)
            throw Exception("Relay did not answer");
    });

    QTRY_VERIFY(ticks >= 4);
    QCOMPARE(errors.texts, QStringList{"Relay did not answer."});
}

void TestTTimer::changeRestartsOnlyWhenValueDiffers_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("restarts");

    // clang-format off
    QTest::newRow("same interval") << "interval 1000" << false;
    QTest::newRow("same enabled") << "enable" << false;
    QTest::newRow("other interval") << "interval 1001" << true;
    QTest::newRow("disable, enable") << "disable, enable" << true;
    QTest::newRow("new handler") << "handler" << true;
    // clang-format on
}

// A change to the value already set keeps the rhythm; a real change starts
// a full interval afresh. The interval is long against the point of change
// (half way), so the two cases stay far apart even on a busy machine.
void TestTTimer::changeRestartsOnlyWhenValueDiffers()
{
    QFETCH(QString, change);
    QFETCH(bool, restarts);

    TickLog log(1000);
    QTRY_VERIFY_WITH_TIMEOUT(log.ticks.size() == 1, 10000);
    log.runFor(500);

    const qint64 changedAt = log.clock.elapsed();
    if (change == "interval 1000")
        log.timer.SetInterval(1000);
    else if (change == "interval 1001")
        log.timer.SetInterval(1001);
    else if (change == "enable")
        log.timer.SetEnabled(true);
    else if (change == "disable, enable") {
        log.timer.SetEnabled(false);
        log.timer.SetEnabled(true);
    } else if (change == "handler")
        log.timer.SetOnTimer([&log](TObject *) { log.ticks << log.clock.elapsed(); });

    QTRY_VERIFY_WITH_TIMEOUT(log.ticks.size() == 2, 10000);
    const qint64 wait = log.ticks[1] - changedAt;
    if (restarts)
        QVERIFY2(wait >= 995, qPrintable(QString("next tick %1 ms after the change").arg(wait)));
    else
        QVERIFY2(wait < 900, qPrintable(QString("next tick %1 ms after the change").arg(wait)));
}

void TestTTimer::stoppedWhileStillEnabled_data()
{
    QTest::addColumn<uint>("interval");

    // clang-format off
    QTest::newRow("zero") << 0u;
    QTest::newRow("2^31 ms") << 2147483648u;
    QTest::newRow("largest") << 4294967295u;
    // clang-format on
}

// Intervals that give no tick stop the timer but leave it enabled; a usable
// interval later starts it again.
void TestTTimer::stoppedWhileStillEnabled()
{
    QFETCH(uint, interval);

    ErrorBoxRecorder errors;
    TickLog log(10);
    QTRY_VERIFY(log.ticks.size() >= 1);

    log.timer.SetInterval(interval);
    QCOMPARE(log.timer.Interval(), uint32_t(interval));
    QVERIFY(log.timer.Enabled());
    const qsizetype ticks = log.ticks.size();
    log.runFor(200);
    QCOMPARE(log.ticks.size(), ticks);

    log.timer.SetInterval(10);
    QTRY_VERIFY(log.ticks.size() > ticks);
    QVERIFY(errors.texts.isEmpty());
}

// A thread without a Qt event loop cannot run timers.
void TestTTimer::refusedTimerThrows()
{
    QTest::ignoreMessage(
        QtWarningMsg,
        "QObject::startTimer: Timers can only be used with threads started with QThread");
    QString message;
    bool enabledAfter = false;
    std::thread worker([&]() {
        TTimer timer;
        try {
            timer.SetOnTimer([](TObject *) {});
        } catch (const EOutOfResources &e) {
            message = e.Message();
        }
        enabledAfter = timer.Enabled();
    });
    worker.join();

    QCOMPARE(message, QString("Not enough timers available"));
    QVERIFY(enabledAfter);
}

QTEST_GUILESS_MAIN(TestTTimer)
#include "tst_ttimer.moc"
