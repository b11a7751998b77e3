// The built panel in a real X server while its device misbehaves: vanishes,
// floods the line, stops reading, is held by another panel, runs for minutes
// under load, and while the operator pastes hostile text into every field.
#include "adapter_under_link.h"
#include "panel_session.h"
#include "process_probe.h"
#include "vocabulary/form1.h"
#include "vocabulary/log_lines.h"
#include "vocabulary/wire.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

using logLine::grabbed;
using logLine::lost;
using logLine::refused;
using logLine::released;
using wire::commands;
using wire::reportOff;
using wire::reportOn;

namespace {

// A process burning one core uses all of a second of CPU per second of wall
// time; an idle panel uses well under a hundredth of this share.
constexpr double idleCpuShare = 0.10;

QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator rng(12345);
    for (char &b : bytes)
        b = char(rng.bounded(256));
    return bytes;
}

// CPU seconds the panel spends per wall-clock second over ms milliseconds.
double cpuShareOver(const PanelSession &panel, int ms)
{
    const double before = panel.cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(ms);
    return (panel.cpuSeconds() - before) / (double(wall.elapsed()) / 1000.0);
}

// Writes the channel 12 report, on and off in turn, every periodMs from its
// own thread, as the device does while the test reads the wire.
class Reporter
{
public:
    Reporter(PtyDevice &device, int periodMs)
        : m_thread([this, &device, periodMs] {
              while (!m_stop) {
                  device.write(m_sent++ % 2 == 0 ? reportOn : reportOff);
                  std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
              }
          })
    {}
    ~Reporter() { stop(); }
    // Stops and returns how many reports went out.
    int stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_sent;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::thread m_thread;
};

} // namespace

class tst_e2e_faults : public QObject
{
    Q_OBJECT

    VirtualScreen screen;
    std::unique_ptr<PanelSession> panel;
    std::unique_ptr<PanelSession> second;
    std::unique_ptr<PanelSession> hostile; // kept from row to row

    void launch(const QMap<QString, QString> &env = {})
    {
        panel = std::make_unique<PanelSession>(screen, QStringLiteral(RELAYPANEL_EXECUTABLE));
        VERIFY_PANEL(panel, launch(env));
    }

private slots:
    void initTestCase()
    {
        QString why;
        QVERIFY2(screen.start(&why), qPrintable(why));
    }

    void cleanup()
    {
        for (PanelSession *p : {panel.get(), second.get(), hostile.get()}) {
            if (QTest::currentTestFailed() && p)
                p->reportFailure();
        }
        second.reset();
        panel.reset();
    }

    void cleanupTestCase()
    {
        hostile.reset();
        screen.stop();
    }

    void deviceVanishesAndComesBack()
    {
        AdapterUnderLink adapter;
        QVERIFY(adapter.plugIn());
        launch({{QStringLiteral("RELAYPANEL_COM3"), adapter.path()}});
        const QString first = adapter.device().slavePath();
        QVERIFY(panel->holds(first));

        adapter.pull();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->holds(first), 5000);
        const double share = cpuShareOver(*panel, 3000);
        QVERIFY2(share < idleCpuShare,
                 qPrintable(QStringLiteral("CPU share %1 with the device gone").arg(share)));

        // The window still answers: a command click goes nowhere, the log
        // reads back, nothing ends the process.
        VERIFY_PANEL(panel, click(QStringLiteral("Button2")));
        QCOMPARE(panel->textOf(QStringLiteral("Memo1")), logLine::asCopied({grabbed, lost}));
        QCOMPARE(panel->process().state(), QProcess::Running);

        QVERIFY(adapter.plugIn());
        PtyDevice &replugged = adapter.device();
        VERIFY_PANEL(panel, click(QStringLiteral("Button8")));
        QTRY_VERIFY_WITH_TIMEOUT(panel->holds(replugged.slavePath()), 5000);
        QCOMPARE(panel->textOf(QStringLiteral("Memo1")),
                 logLine::asCopied({grabbed, lost, grabbed}));
        VERIFY_PANEL(panel, click(QStringLiteral("Button2")));
        QCOMPARE(replugged.readAnswer(6), wire::channel11.on);
    }

    void floodOfNoise()
    {
        launch();
        PtyDevice &device = panel->device();
        device.write(reportOn);
        QCOMPARE(device.readAnswer(12), wire::followOn);

        // 1 MiB of noise with the same report now and then: the state stays
        // "on", so the follower has nothing to say and every byte on the
        // wire during the flood is the operator's.
        QByteArray flood;
        const QByteArray bytes = noise(1 << 20);
        for (qsizetype at = 0; at < bytes.size(); at += 8192)
            flood += bytes.mid(at, 8192) + reportOn;
        std::atomic<bool> done{false};
        std::thread writer([&] {
            device.write(flood);
            done = true;
        });
        struct JoinAtEnd
        {
            std::thread &t;
            ~JoinAtEnd() { t.join(); }
        } joinAtEnd{writer};

        const long startKiB = panel->residentKiB();
        long peakKiB = startKiB;
        int clicks = 0;
        while (!done) {
            VERIFY_PANEL(panel, click(QStringLiteral("Button4")));
            ++clicks;
            // Within a few polls even while every poll brings a full chunk.
            QCOMPARE(device.readAtLeast(6, 2000), wire::channel11.off);
            peakKiB = qMax(peakKiB, panel->residentKiB());
            QTest::qWait(1000);
        }
        QVERIFY2(clicks >= 5, "the flood went by too fast to click during it");
        qInfo("flood: %d clicks answered, resident %ld KiB at start, %ld KiB at most", clicks,
              startKiB, peakKiB);
        QVERIFY2(!process_probe::residentMemoryIsMeaningful || peakKiB - startKiB < 8 * 1024,
                 qPrintable(QStringLiteral("memory grew by %1 KiB over 1 MiB received")
                                .arg(peakKiB - startKiB)));

        // Once the panel has taken the last of it, a report alone in its
        // chunk is still recognised.
        QTRY_COMPARE_WITH_TIMEOUT(device.pendingTowardProgram(), 0, 10000);
        QTest::qWait(200);
        device.write(reportOff);
        QCOMPARE(device.readAnswer(12), wire::followOff);
        QTRY_COMPARE_WITH_TIMEOUT(panel->pixelAt(form1::memo2Interior).value_or(QColor()),
                                  form1::statusOffColour, 5000);
    }

    void stalledOutput()
    {
        launch();
        PtyDevice &device = panel->device();
        VERIFY_PANEL(panel, typeInto(QStringLiteral("Edit2"), QStringLiteral("2")));
        VERIFY_PANEL(panel, typeInto(QStringLiteral("Edit3"), QStringLiteral("2")));

        // Blinking at 20 ms fills the output queue within seconds once the
        // device stops reading; after that every tick's send waits and
        // gives up.
        device.holdProgramOutput(true);
        VERIFY_PANEL(panel, click(QStringLiteral("Button6")));
        QTest::qWait(6000);
        const long fullKiB = panel->residentKiB();
        QTest::qWait(6000);
        // Between the waiting sends the window goes on answering.
        QCOMPARE(panel->textOf(QStringLiteral("Edit2")), QStringLiteral("2"));
        VERIFY_PANEL(panel, click(QStringLiteral("Button7")));
        const long laterKiB = panel->residentKiB();
        qInfo("stalled: resident %ld KiB with the queue full, %ld KiB later", fullKiB, laterKiB);
        QVERIFY2(!process_probe::residentMemoryIsMeaningful || laterKiB - fullKiB < 1024,
                 qPrintable(QStringLiteral("memory grew by %1 KiB while sends were refused")
                                .arg(laterKiB - fullKiB)));

        // Reading again, the device gets whole commands only, and new ones.
        device.holdProgramOutput(false);
        const QByteArray held = device.readUntilQuiet(700, 20000);
        qInfo("stalled: %lld bytes went out once the device read again", qlonglong(held.size()));
        QVERIFY2(!held.isEmpty(), "nothing was queued while the device did not read");
        QVERIFY2(!commands(held).isEmpty(),
                 qPrintable(QStringLiteral("torn output: %1 bytes: %2")
                                .arg(held.size())
                                .arg(QString::fromLatin1(held.right(60)))));
        VERIFY_PANEL(panel, click(QStringLiteral("Button3")));
        QCOMPARE(device.readAnswer(6), wire::channel10.on);
    }

    void busyPort()
    {
        launch();
        PtyDevice &device = panel->device();
        second = std::make_unique<PanelSession>(screen, QStringLiteral(RELAYPANEL_EXECUTABLE));
        VERIFY_PANEL(second, launch({{QStringLiteral("RELAYPANEL_COM3"), device.slavePath()}}));
        // Side by side, so each takes its own clicks.
        VERIFY_PANEL(second, moveWindow({760, 229}));

        QCOMPARE(second->textOf(QStringLiteral("Memo1")), refused);
        QVERIFY(!second->holds(device.slavePath()));
        VERIFY_PANEL(second, click(QStringLiteral("Button2")));
        VERIFY_PANEL(second, click(QStringLiteral("Button8")));
        QCOMPARE(second->textOf(QStringLiteral("Memo1")), refused + QLatin1Char('\n') + refused);
        QCOMPARE(device.readUntilQuiet(300, 3000), QByteArray());

        // The first goes on as if the second were not there.
        QCOMPARE(panel->textOf(QStringLiteral("Memo1")), grabbed);
        VERIFY_PANEL(panel, click(QStringLiteral("Button2")));
        QCOMPARE(device.readAnswer(6), wire::channel11.on);
        device.write(reportOn);
        QCOMPARE(device.readAnswer(12), wire::followOn);
        QCOMPARE(panel->textOf(QStringLiteral("Edit1")), form1::statusOnText);

        // Once the first lets go, the second can take the port.
        VERIFY_PANEL(panel, click(QStringLiteral("Button1")));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->holds(device.slavePath()), 5000);
        VERIFY_PANEL(second, click(QStringLiteral("Button8")));
        QTRY_VERIFY_WITH_TIMEOUT(second->holds(device.slavePath()), 5000);
        QCOMPARE(second->textOf(QStringLiteral("Memo1")),
                 logLine::asCopied({refused, refused, grabbed}));
        QCOMPARE(panel->textOf(QStringLiteral("Memo1")), logLine::asCopied({grabbed, released}));
    }

    void soak()
    {
        const int seconds = qEnvironmentVariableIntValue("RELAYPANEL_SOAK_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("RELAYPANEL_SOAK_SECONDS")
                                : 180;
        launch();
        PtyDevice &device = panel->device();
        // "01" is a change from the "1" the fields start with: 10 ms each.
        VERIFY_PANEL(panel, typeInto(QStringLiteral("Edit2"), QStringLiteral("01")));
        VERIFY_PANEL(panel, typeInto(QStringLiteral("Edit3"), QStringLiteral("01")));
        VERIFY_PANEL(panel, click(QStringLiteral("Button6")));

        Reporter reporter(device, 100);

        // Every six bytes on the wire are one whole command, from the first
        // byte to the last.
        QByteArray partial;
        qint64 total = 0;
        QByteArray firstBad;
        auto take = [&](const QByteArray &bytes) {
            partial += bytes;
            const qsizetype whole = partial.size() - partial.size() % 6;
            if (firstBad.isEmpty() && commands(partial.left(whole)).isEmpty() && whole > 0)
                firstBad = partial.left(whole).left(120);
            total += whole / 6;
            partial.remove(0, whole);
        };

        QList<long> residentKiB;
        QList<double> cpu;
        QElapsedTimer clock;
        clock.start();
        const int sampleMs = seconds * 1000 / 8;
        while (clock.elapsed() < qint64(seconds) * 1000) {
            const qint64 sampleEnd = clock.elapsed() + sampleMs;
            const double cpuBefore = panel->cpuSeconds();
            while (clock.elapsed() < sampleEnd)
                take(device.readAtLeast(1 << 16, 50));
            cpu << (panel->cpuSeconds() - cpuBefore) / (sampleMs / 1000.0);
            residentKiB << panel->residentKiB();
        }
        const int reports = reporter.stop();
        VERIFY_PANEL(panel, click(QStringLiteral("Button7")));
        take(device.readUntilQuiet(500, 5000));
        qInfo("soak: %d s, %d reports, %lld commands; resident KiB per eighth: %s; CPU share: %s",
              seconds, reports, total,
              qPrintable(QStringList([&] {
                             QStringList l;
                             for (long k : residentKiB)
                                 l << QString::number(k);
                             return l;
                         }())
                             .join(QLatin1Char(' '))),
              qPrintable(QStringList([&] {
                             QStringList l;
                             for (double c : cpu)
                                 l << QString::number(c, 'f', 3);
                             return l;
                         }())
                             .join(QLatin1Char(' '))));
        QVERIFY2(firstBad.isEmpty(), firstBad.constData());
        QVERIFY2(partial.isEmpty(), "the wire ended inside a command");
        // Both timers at 10 ms: well over a command per 10 ms on average.
        QVERIFY2(total > qint64(seconds) * 100, qPrintable(QString::number(total)));

        // Flat: the first eighth is start-up; after it, memory stays within
        // a little of where it was and the CPU share does not climb.
        QVERIFY2(!process_probe::residentMemoryIsMeaningful || residentKiB.last() - residentKiB[1] < 4 * 1024,
                 "memory grew during the soak");
        QVERIFY2(cpu.last() < 2 * cpu[1] + 0.02, "CPU use climbed during the soak");

        // After all that, the follower answers each report with its pair,
        // in order.
        const bool lastWasOn = reports % 2 == 1;
        QByteArray expected, got;
        for (int i = 0; i < 6; ++i) {
            const bool on = (i % 2 == 0) != lastWasOn;
            device.write(on ? reportOn : reportOff);
            expected += on ? wire::followOn : wire::followOff;
            got += device.readAnswer(12);
        }
        QCOMPARE(got, expected);
    }

    void hostileInput_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("pasted");
        QTest::addColumn<bool>("refused");
        const QList<QByteArray> numbers{"2147483647", "-2147483648", "$FFFFFFFF", "0x7fffffff",
                                        "  -0"};
        const QList<QByteArray> notNumbers{"2147483648",
                                           "-2147483649",
                                           "$100000000",
                                           "12 ",
                                           QByteArray(5000, '9'),
                                           "1\x01\x02\x1b[2J",
                                           "\xff\xfe\x31",
                                           "\xd8\x31",
                                           "\xe2\x80\xae"
                                           "12",
                                           "١٢"};
        for (const char *field : {"Edit2", "Edit3"}) {
            for (const QByteArray &n : numbers)
                QTest::addRow("%s %s", field, n.constData()) << field << n << false;
            for (const QByteArray &n : notNumbers)
                QTest::addRow("%s %s", field, n.toPercentEncoding().left(40).constData())
                    << field << n << true;
        }
    }

    void hostileInput()
    {
        // One panel for all the rows and the test after them: what is
        // pasted accumulates, as it would for an operator.
        if (!hostile) {
            hostile = std::make_unique<PanelSession>(screen, QStringLiteral(RELAYPANEL_EXECUTABLE));
            VERIFY_PANEL(hostile, launch());
        }
        QFETCH(QString, field);
        QFETCH(QByteArray, pasted);
        QFETCH(bool, refused);

        VERIFY_PANEL(hostile, pasteInto(field, pasted));
        if (refused) {
            static const QRegularExpression plainNumber(QStringLiteral("^[-$0-9]{1,16}$"));
            if (plainNumber.match(QString::fromLatin1(pasted)).hasMatch()) {
                QCOMPARE(hostile->errorBoxLine(),
                         QStringLiteral("'%1' is not a valid integer value.")
                             .arg(QString::fromLatin1(pasted)));
            }
            VERIFY_PANEL(hostile, dismissErrorBox());
        } else {
            QVERIFY2(!hostile->waitForErrorBox(1500), "an error box for a valid number");
        }
        QCOMPARE(hostile->process().state(), QProcess::Running);
        QCOMPARE(hostile->device().readAvailable(), QByteArray());
    }

    // After the hostile rows: the intervals are the last valid ones, the
    // other fields take anything, and the window works.
    void hostileInputLeavesThePanelWorking()
    {
        QVERIFY2(hostile, "hostileInput did not run");
        panel = std::move(hostile);
        PtyDevice &device = panel->device();

        // Valid again: 20 ms each. Then hostile texts that fail.
        for (const char *field : {"Edit2", "Edit3"}) {
            VERIFY_PANEL(panel, pasteInto(field, "2"));
            QVERIFY2(!panel->waitForErrorBox(1500), "an error box for \"2\"");
            for (const QByteArray &bad :
                 {QByteArray(5000, 'x'), QByteArray("\xff\xfe"), QByteArray("0x")}) {
                VERIFY_PANEL(panel, pasteInto(field, bad));
                VERIFY_PANEL(panel, dismissErrorBox());
            }
        }
        // The memos and the status field take anything; only the status
        // field has a handler, and it answers with one of the pairs.
        for (const char *field : {"Memo1", "Memo2", "Edit1"}) {
            for (const QByteArray &bad :
                 {QByteArray(20000, 'W'), QByteArray("\x00\x01\r\n\xff\xfe\x1b[0m", 11),
                  QByteArray("\xe2\x80\xae\xf0\x9f\x92\xa5")}) {
                VERIFY_PANEL(panel, pasteInto(field, bad));
                QVERIFY2(!panel->waitForErrorBox(1000), "an error box for text in a free field");
                const QByteArray out = device.readUntilQuiet(300, 3000);
                if (QByteArray(field) == "Edit1")
                    QVERIFY2(out == wire::followOn || out == wire::followOff, out.constData());
                else
                    QCOMPARE(out, QByteArray());
            }
        }

        // Both timers still tick every 20 ms: far more than a few commands
        // for each channel within two seconds.
        VERIFY_PANEL(panel, click(QStringLiteral("Button6")));
        QByteArray running = device.readAtLeast(6 * 60, 3000);
        VERIFY_PANEL(panel, click(QStringLiteral("Button7")));
        running += device.readUntilQuiet(400, 5000);
        const QList<QByteArray> all = commands(running);
        QVERIFY2(!all.isEmpty(), running.left(120).constData());
        QVERIFY2(wire::channel11.in(all).size() >= 20, running.left(120).constData());
        QVERIFY2(wire::channel10.in(all).size() >= 20, running.left(120).constData());
        QCOMPARE(panel->process().state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(tst_e2e_faults)
#include "tst_faults.moc"
