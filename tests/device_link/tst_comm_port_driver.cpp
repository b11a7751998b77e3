#include "device_link/comm_port_driver.h"
#include "process_probe.h"
#include "pty_device.h"
#include "vocabulary/wire.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <ctime>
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

    void stalledOutputGivesUpAndStaysBounded()
    {
        DriverOnDevice link; // the device never reads until the end
        TCommPortDriver &driver = link.driver;
        VERIFY_CONNECTS(driver);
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
        QVERIFY2(clock.elapsed() >= driver.OutputTimeout() - 50, "gave up before the timeout");
        QVERIFY2(clock.elapsed() < 10 * driver.OutputTimeout(), "kept waiting after the timeout");

        const long before = process_probe::residentKiB(getpid());
        for (int i = 0; i < 6; ++i)
            QVERIFY(!driver.SendString(QByteArray(1024, 'x')));
        QVERIFY2(process_probe::residentKiB(getpid()) - before < 1024,
                 "memory grew with refused sends");

        // Once the device reads again, what went out is whole messages only.
        const QByteArray sent = link.device.readUntilQuiet(300, 30000);
        QCOMPARE(sent.size(), accepted * message.size());
        QCOMPARE(sent, message.repeated(accepted));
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
        // Setting the value it already has still applies the setup again.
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

    void lineSetupDiscardsQueuedOutput()
    {
        DriverOnDevice link; // not reading: output piles up in the queue
        TCommPortDriver &driver = link.driver;
        VERIFY_CONNECTS(driver);
        const QByteArray message = wire::channel10.on;
        int accepted = 0;
        while (driver.SendString(message))
            ++accepted;
        driver.SetBaudRateValue(9600);
        QVERIFY(driver.SendString(wire::channel10.off));
        const QByteArray sent = link.device.readUntilQuiet(300, 30000);
        QVERIFY(sent.endsWith(wire::channel10.off));
        QVERIFY2(sent.size() < (accepted + 1) * message.size(),
                 "queued output survived the line setup");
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
