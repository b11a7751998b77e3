/*
 * Checks GrabPort and ReleasePort against a pseudo-terminal device. Each test points a
 * TCommPortDriver's Com3 at the device's slave path, or at a missing path, runs the sequence, and
 * compares the driver's state with the lines a RecordedLog collected. A second driver holding the
 * device shows a busy port being refused. A callback on OnReceiveData shows that bytes waiting
 * before a repeat grab are not delivered.
 */
#include "device_link/comm_port_driver.h"
#include "device_link/port_log.h"
#include "device_link/port_sequences.h"
#include "pty_device.h"
#include "vocabulary/log_lines.h"

#include <QTest>

namespace {

// Keeps every line in order, so a test can compare the exact sequence and count of lines a call
// logged.
struct RecordedLog : PortLog
{
    QStringList lines;
    void appendLine(const QString &line) override { lines << line; }
};

} // namespace

using logLine::grabbed;
using logLine::refused;
using logLine::released;

class TestPortSequences : public QObject
{
    Q_OBJECT
private slots:
    void grabOpensCom3AndLogsOnce()
    {
        PtyDevice device;
        TCommPortDriver driver;
        driver.SetCom3Device(device.slavePath());
        RecordedLog log;
        GrabPort(driver, log);
        QVERIFY(driver.Connected());
        QCOMPARE(log.lines, QStringList{grabbed});
        // Even with a pseudo-terminal behind it, the driver reports the Com3 name in Win32 form,
        // with custom port and baud settings at 9600.
        QCOMPARE(driver.PortName(), QStringLiteral(R"(\\.\Com3)"));
        QCOMPARE(driver.Port(), TCommPortDriver::pnCustom);
        QCOMPARE(driver.BaudRate(), TCommPortDriver::brCustom);
        QCOMPARE(driver.BaudRateValue(), 9600u);
    }

    // With nothing at the path the grab fails, and only the refusal line is logged, with no
    // grabbed line before it.
    void grabWithoutDeviceLogsTheRetryOnly()
    {
        TCommPortDriver driver;
        driver.SetCom3Device(missingDevicePath);
        RecordedLog log;
        GrabPort(driver, log);
        QVERIFY(!driver.Connected());
        QCOMPARE(log.lines, QStringList{refused});
    }

    // The holder opens the same slave path first; the grab must log a refusal and leave the
    // holder's connection open.
    void grabOfBusyDeviceIsRefused()
    {
        PtyDevice device;
        TCommPortDriver holder;
        holder.SetPortName(device.slavePath());
        QVERIFY(holder.Connect());
        TCommPortDriver driver;
        driver.SetCom3Device(device.slavePath());
        RecordedLog log;
        GrabPort(driver, log);
        QCOMPARE(log.lines, QStringList{refused});
        QVERIFY(holder.Connected());
    }

    void grabWhileOpenDiscardsPendingBytes()
    {
        PtyDevice device;
        TCommPortDriver driver;
        driver.SetCom3Device(device.slavePath());
        RecordedLog log;
        QByteArray received;
        driver.OnReceiveData = [&](QObject *, const char *p, uint32_t n) { received.append(p, n); };
        GrabPort(driver, log);
        device.write("stale");
        // Waits until the stale bytes sit unread on the driver's side before the second grab, so
        // that grab has something to discard.
        QVERIFY(device.waitPendingTowardProgram(5));
        GrabPort(driver, log);
        QCOMPARE(log.lines, (QStringList{grabbed, grabbed}));
        QVERIFY(driver.Connected());
        device.write("fresh");
        // QTRY_COMPARE keeps the event loop turning until the callback fires; only "fresh" may
        // arrive, which shows "stale" was dropped.
        QTRY_COMPARE(received, QByteArray("fresh"));
    }

    void releaseLogsWhetherOpenOrNot()
    {
        PtyDevice device;
        TCommPortDriver driver;
        driver.SetCom3Device(device.slavePath());
        RecordedLog log;
        GrabPort(driver, log);
        ReleasePort(driver, log);
        QVERIFY(!driver.Connected());
        // Releasing a port that is already closed still logs a released line, and the port can be
        // grabbed again afterwards.
        ReleasePort(driver, log);
        QCOMPARE(log.lines, (QStringList{grabbed, released, released}));
        GrabPort(driver, log);
        QVERIFY(driver.Connected());
    }
};

QTEST_GUILESS_MAIN(TestPortSequences)
#include "tst_port_sequences.moc"
