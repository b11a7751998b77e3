#include "device_link/comm_port_driver.h"
#include "process_probe.h"
#include "pty_device.h"
#include "vocabulary/wire.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>

#include <ctime>
#include <fcntl.h>
#include <unistd.h>

// A refused open says why: a pseudo-terminal's number comes with whatever
// lock files its earlier holders left.
#define VERIFY_CONNECTS(driver)                                                                    \
    QVERIFY2((driver).Connect(), qPrintable((driver).LastFailure().reason()))

namespace {

// A pseudo-terminal as the device and a driver set to its port, recording
// every receive event: the chunks and the thread they came on. Opening is
// left to the test, which may act on the closed port first.
struct DriverOnDevice
{
    PtyDevice device;
    TCommPortDriver driver;
    QList<QByteArray> chunks;
    bool offThread = false;

    DriverOnDevice()
    {
        driver.OnReceiveData = [this](QObject *, const char *p, uint32_t n) {
            chunks << QByteArray(p, int(n));
            offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        };
        driver.SetPortName(device.slavePath());
    }
    QByteArray received() const { return chunks.join(); }
};

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

class TestCommPortDriver : public QObject
{
    Q_OBJECT
private slots:
    void defaults()
    {
        TCommPortDriver d;
        QCOMPARE(d.BaudRateValue(), 9600u);
        QCOMPARE(d.DataBits(), TCommPortDriver::db8BITS);
        QCOMPARE(d.StopBits(), TCommPortDriver::sb1BITS);
        QCOMPARE(d.Parity(), TCommPortDriver::ptNONE);
        QCOMPARE(d.HwFlow(), TCommPortDriver::hfNONERTSON);
        QCOMPARE(d.SwFlow(), TCommPortDriver::sfNONE);
        QVERIFY(d.EnableDTROnOpen());
        QCOMPARE(d.InBufSize(), 2048);
        QCOMPARE(d.OutBufSize(), 2048);
        QCOMPARE(d.PollingDelay(), 50);
        QCOMPARE(d.OutputTimeout(), 500);
        QCOMPARE(d.PacketSize(), -1);
        QVERIFY(!d.CheckLineStatus());
        QVERIFY(!d.Connected());
    }

    void openAppliesRawLineAndDiscardsPending()
    {
        DriverOnDevice link;
        PtyDevice &device = link.device;
        TCommPortDriver &driver = link.driver;
        device.write("stale");
        QVERIFY(device.waitPendingTowardProgram(5));
        // A pseudo-terminal has no modem lines; that must not fail the open.
        VERIFY_CONNECTS(driver);

        const termios t = device.lineSettings();
        QCOMPARE(cfgetospeed(&t), speed_t(B9600));
        QCOMPARE(cfgetispeed(&t), speed_t(B9600));
        QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
        QVERIFY(!(t.c_cflag & PARENB));
        QVERIFY(!(t.c_cflag & CSTOPB));
        QVERIFY(!(t.c_cflag & CRTSCTS));
        QVERIFY(!(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP)));
        QVERIFY(!(t.c_lflag & (ICANON | ECHO | ISIG)));
        QVERIFY(!(t.c_oflag & OPOST));

        QCOMPARE(device.pendingTowardProgram(), 0);
        device.write("fresh");
        QTRY_COMPARE(link.received(), QByteArray("fresh"));
        VERIFY_CONNECTS(driver); // already open: success, nothing changes
        QVERIFY(driver.Connected());
    }

    void openIsExclusive()
    {
        PtyDevice device;
        TCommPortDriver first, second;
        first.SetPortName(device.slavePath());
        second.SetPortName(device.slavePath());
        VERIFY_CONNECTS(first);
        QVERIFY(!second.Connect());
        QVERIFY(!second.Connected());

        QProcess other;
        other.start(QCoreApplication::applicationFilePath(), {"--try-open", device.slavePath()});
        QVERIFY(other.waitForFinished(10000));
        QCOMPARE(other.exitCode(), 1);

        first.Disconnect();
        other.start(QCoreApplication::applicationFilePath(), {"--try-open", device.slavePath()});
        QVERIFY(other.waitForFinished(10000));
        QCOMPARE(other.exitCode(), 0);
        VERIFY_CONNECTS(second);
    }

    void missingDeviceIsRefused()
    {
        TCommPortDriver driver;
        driver.SetPortName(missingDevicePath);
        QVERIFY(!driver.Connect());
        QVERIFY(!driver.Connected());
    }

    void pollDeliversEverythingWaitingOnTheUiThread()
    {
        DriverOnDevice link;
        VERIFY_CONNECTS(link.driver);
        link.device.write(wire::channel12OnLine);
        QTRY_COMPARE(link.chunks, QList<QByteArray>{wire::channel12OnLine});
        QVERIFY(!link.offThread);
    }

    void bigBacklogArrivesInQueueSizedChunks()
    {
        DriverOnDevice link;
        VERIFY_CONNECTS(link.driver);
        QByteArray backlog(5000, '\0');
        for (int i = 0; i < backlog.size(); ++i)
            backlog[i] = char('a' + i % 26);
        link.device.write(backlog);
        QTRY_COMPARE(link.received().size(), backlog.size());
        QCOMPARE(link.received(), backlog);
        QList<int> sizes;
        for (const QByteArray &c : link.chunks)
            sizes << int(c.size());
        QCOMPARE(sizes, (QList<int>{2048, 2048, 904}));
    }

    void noEventWhileClosed()
    {
        DriverOnDevice link;
        VERIFY_CONNECTS(link.driver);
        link.driver.Disconnect();
        link.driver.Disconnect(); // closing a closed port does nothing
        link.device.write(wire::channel12OnLine);
        QTest::qWait(4 * link.driver.PollingDelay());
        QVERIFY(link.chunks.isEmpty());
    }

    void sendWritesExactlyTheBytes()
    {
        DriverOnDevice link;
        QVERIFY(!link.driver.SendString(wire::channel11.on)); // closed: nothing written
        VERIFY_CONNECTS(link.driver);
        QVERIFY(link.device.readUntilQuiet(100).isEmpty());
        QVERIFY(link.driver.SendString(wire::channel11.on));
        QVERIFY(link.driver.SendString(wire::channel10.off));
        QCOMPARE(link.device.readUntilQuiet(), wire::channel11.on + wire::channel10.off);
    }

    // The output queue is the serial module's, bounded to OutBufSize: a send
    // that does not fit is refused at once, never waited for, and the queue
    // goes out whole once the device reads again.
    void stalledOutputIsRefusedAtOnceAndStaysBounded()
    {
        DriverOnDevice link;
        TCommPortDriver &driver = link.driver;
        int progress = 0;
        driver.OnOutputProgress = [&](QObject *) { ++progress; };
        VERIFY_CONNECTS(driver);
        link.device.holdProgramOutput(true);
        const QByteArray message = wire::channel11.on;
        int accepted = 0;
        QElapsedTimer clock;
        for (;;) {
            clock.start();
            if (!driver.SendString(message))
                break;
            ++accepted;
            QVERIFY2(accepted < 1'000'000, "the output queue never filled");
        }
        QVERIFY2(clock.elapsed() < driver.OutputTimeout() / 5,
                 qPrintable(QString("a refused send took %1 ms").arg(clock.elapsed())));
        QCOMPARE(accepted, driver.OutBufSize() / int(message.size()));
        QCOMPARE(driver.BytesAccepted(), quint64(accepted * message.size()));

        const long before = process_probe::residentKiB(getpid());
        for (int i = 0; i < 6; ++i)
            QVERIFY(!driver.SendString(QByteArray(1024, 'x')));
        // More than the whole queue never fits, however empty it is.
        QVERIFY(!driver.SendString(QByteArray(driver.OutBufSize() + 1, 'x')));
        QVERIFY2(process_probe::residentKiB(getpid()) - before < 1024,
                 "memory grew with refused sends");
        QTest::qWait(100);
        QCOMPARE(driver.BytesTransmitted(), quint64(0));
        QCOMPARE(progress, 0);

        // Once the device reads again, what went out is whole messages only,
        // and the component says that the queue moved.
        link.device.holdProgramOutput(false);
        const QByteArray sent = link.device.readUntilQuiet(300, 30000);
        QCOMPARE(sent.size(), accepted * message.size());
        QCOMPARE(sent, message.repeated(accepted));
        QCOMPARE(driver.BytesTransmitted(), driver.BytesAccepted());
        QVERIFY(progress > 0);
        QVERIFY(driver.SendString(message));
    }

    void deviceVanishingClosesThePortWithoutSpinning()
    {
        DriverOnDevice link;
        TCommPortDriver &driver = link.driver;
        VERIFY_CONNECTS(driver);
        link.device.hangUp();
        QTRY_VERIFY(!driver.Connected());
        QVERIFY(!driver.SendString(wire::channel11.on));

        const double cpuBefore = processCpuSeconds();
        QTest::qWait(1000);
        const double cpuUsed = processCpuSeconds() - cpuBefore;
        QVERIFY2(cpuUsed < 0.2,
                 qPrintable(QString("busy while idle: %1 s CPU in 1 s").arg(cpuUsed)));
        QVERIFY(link.chunks.isEmpty());

        PtyDevice replugged;
        driver.SetPortName(replugged.slavePath());
        VERIFY_CONNECTS(driver);
        replugged.write("back");
        QTRY_COMPARE(link.received(), QByteArray("back"));
    }

    void lineSetupChangesWhileOpen()
    {
        DriverOnDevice link;
        PtyDevice &device = link.device;
        TCommPortDriver &driver = link.driver;
        VERIFY_CONNECTS(driver);

        device.write("pending");
        QVERIFY(device.waitPendingTowardProgram(7));
        // Setting the value it already has still discards pending input.
        driver.SetDataBits(TCommPortDriver::db8BITS);
        QCOMPARE(device.pendingTowardProgram(), 0);

        device.write("pending");
        QVERIFY(device.waitPendingTowardProgram(7));
        driver.SetBaudRateValue(19200);
        const termios t = device.lineSettings();
        QCOMPARE(cfgetospeed(&t), speed_t(B19200));
        QCOMPARE(driver.BaudRate(), TCommPortDriver::brCustom);
        QCOMPARE(device.pendingTowardProgram(), 0);

        const QString name = driver.PortName();
        driver.SetPortName(QStringLiteral("/dev/null"));
        QCOMPARE(driver.PortName(), name);

        device.write("after");
        QTRY_COMPARE(link.received(), QByteArray("after"));
        QCOMPARE(link.chunks.size(), 1);
    }

    // What waits to go out is never lost to the line setup: the value the
    // line has already changes nothing on it, and a new one is applied once
    // the queue has gone out. Pending input is discarded either way.
    void lineSetupWhileOpenKeepsQueuedOutput_data()
    {
        QTest::addColumn<bool>("baudRate"); // else DataBits
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("speed"); // the line's afterwards
        QTest::newRow("the baud rate it has") << true << 9600 << int(B9600);
        QTest::newRow("the data bits it has") << false << 8 << int(B9600);
        QTest::newRow("a new baud rate") << true << 19200 << int(B19200);
    }
    void lineSetupWhileOpenKeepsQueuedOutput()
    {
        QFETCH(bool, baudRate);
        QFETCH(int, value);
        QFETCH(int, speed);
        DriverOnDevice link;
        TCommPortDriver &driver = link.driver;
        VERIFY_CONNECTS(driver);
        const QList<QByteArray> queued{wire::channel11.on, wire::channel10.off,
                                       wire::channel11.off};
        // Still in the serial module's queue: the event loop has not run.
        for (const QByteArray &message : queued)
            QVERIFY(driver.SendString(message));
        link.device.write("pending");
        QVERIFY(link.device.waitPendingTowardProgram(7));

        if (baudRate)
            driver.SetBaudRateValue(uint32_t(value));
        else
            driver.SetDataBits(TCommPortDriver::TDataBits(value));

        QCOMPARE(link.device.pendingTowardProgram(), 0);
        QCOMPARE(link.device.readUntilQuiet(), queued.join());
        const termios t = link.device.lineSettings();
        QCOMPARE(int(cfgetospeed(&t)), speed);
        QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
        QVERIFY(link.chunks.isEmpty());
    }

    // Another program that reads the line without a lock takes some of the
    // bytes the line announced: a read that finds nothing. That is said
    // once, and the port stays open, following what it still gets; the
    // other program runs as it is (so that the panel's port stays its own)
    // or sets the line raw first, as socat does.
    void anotherReaderIsNoLoss_data()
    {
        QTest::addColumn<bool>("setsRaw");
        QTest::newRow("reads the line as it is") << false;
        QTest::newRow("sets it raw first") << true;
    }
    void anotherReaderIsNoLoss()
    {
        QFETCH(bool, setsRaw);
        DriverOnDevice link;
        TCommPortDriver &driver = link.driver;
        int lost = 0, shared = 0;
        driver.OnPortLost = [&](QObject *) { ++lost; };
        driver.OnLineShared = [&](QObject *) { ++shared; };
        // Opened and watched before the port: woken by the same poll, it
        // takes every chunk just before the component reads.
        const int other = ::open(link.device.slavePath().toLocal8Bit().constData(),
                                 O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(other >= 0);
        const auto closeOther = qScopeGuard([&] { ::close(other); });
        auto thief = std::make_unique<QSocketNotifier>(other, QSocketNotifier::Read);
        QByteArray taken;
        connect(thief.get(), &QSocketNotifier::activated, [&] {
            char buf[256];
            const ssize_t n = ::read(other, buf, sizeof buf);
            if (n > 0)
                taken.append(buf, n);
        });
        VERIFY_CONNECTS(driver);
        if (setsRaw) {
            termios raw{};
            tcgetattr(other, &raw);
            cfmakeraw(&raw);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(other, TCSANOW, &raw);
        }

        const double cpuBefore = processCpuSeconds();
        for (int i = 0; i < 20; ++i) {
            link.device.write(wire::reportOn);
            QTest::qWait(50);
        }
        const double cpuUsed = processCpuSeconds() - cpuBefore;
        QVERIFY2(taken.size() >= 10 * wire::reportOn.size(),
                 qPrintable(QString("the other reader took only %1 bytes").arg(taken.size())));
        QVERIFY(driver.Connected());
        QCOMPARE(lost, 0);
        QCOMPARE(shared, 1);
        QVERIFY2(cpuUsed < 0.3, qPrintable(QString("%1 s CPU in 1 s").arg(cpuUsed)));

        // Alone on the line again, the component gets every report.
        thief.reset();
        link.chunks.clear();
        link.device.write(wire::reportOff);
        QTRY_COMPARE(link.received(), wire::reportOff);
        QCOMPARE(shared, 1);
    }

    void destroyingTheComponentClosesThePort()
    {
        PtyDevice device;
        auto driver = std::make_unique<TCommPortDriver>();
        driver->SetPortName(device.slavePath());
        VERIFY_CONNECTS(*driver);
        driver.reset();
        TCommPortDriver next;
        next.SetPortName(device.slavePath());
        VERIFY_CONNECTS(next);
    }
};

// Run as "--try-open PATH" the binary is a second process contending for the port.
int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--try-open") == 0) {
        QCoreApplication app(argc, argv);
        TCommPortDriver driver;
        driver.SetPortName(QString::fromLocal8Bit(argv[2]));
        return driver.Connect() ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    TestCommPortDriver test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_comm_port_driver.moc"
