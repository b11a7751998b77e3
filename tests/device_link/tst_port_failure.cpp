// Why a grab was refused or the port lost: the one line on stderr for each,
// and the loss event, against real pseudo-terminals.
#include "device_link/comm_port_driver.h"
#include "device_link/port_log.h"
#include "device_link/port_sequences.h"
#include "pty_device.h"
#include "vocabulary/log_lines.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace {

struct RecordedLog : PortLog
{
    QStringList lines;
    QStringList explanations;
    void appendLine(const QString &line) override { lines << line; }
    void explain(const QString &line) override { explanations << line; }
};

using logLine::grabbed;
using logLine::lost;
using logLine::refused;
using logLine::released;

// The explanation as this test program, standing in for the panel, gives it.
QString explanation(const QString &path, const QString &reason)
{
    return logLine::explanation(path, reason);
}

QString ownCommandName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                          : QString();
}

// Points COM3 at path and grabs, as the window does.
void grab(TCommPortDriver &driver, RecordedLog &log, const QString &path)
{
    driver.SetCom3Device(path);
    GrabPort(driver, log);
}

} // namespace

class TestPortFailure : public QObject
{
    Q_OBJECT
private slots:
    void refusalIsExplainedOnce_data()
    {
        QTest::addColumn<QString>("situation");
        // clang-format off
        QTest::newRow("missing") << "missing";
        QTest::newRow("held in this process") << "held";
        QTest::newRow("not a serial line") << "plain file";
        // clang-format on
    }

    void refusalIsExplainedOnce()
    {
        QFETCH(QString, situation);
        PtyDevice device;
        QTemporaryDir dir;
        TCommPortDriver holder;
        QString path = device.slavePath();
        QString reason;
        if (situation == QLatin1String("missing")) {
            path = missingDevicePath;
            reason = logLine::reason::missing;
        } else if (situation == QLatin1String("held")) {
            holder.SetPortName(path);
            QVERIFY(holder.Connect());
            reason = logLine::reason::inUse(ownCommandName(), getpid());
        } else {
            QVERIFY(dir.isValid());
            path = dir.filePath(QStringLiteral("plain"));
            QFile plain(path);
            QVERIFY(plain.open(QIODevice::WriteOnly));
            reason = QStringLiteral("Inappropriate ioctl for device");
        }

        TCommPortDriver driver;
        RecordedLog log;
        grab(driver, log, path);
        // Two attempts, one line each: the retry's.
        QCOMPARE(log.lines, QStringList{refused});
        QCOMPARE(log.explanations, QStringList{explanation(path, reason)});
    }

    void lossIsLoggedOnceAndNeverOnRelease()
    {
        TCommPortDriver driver;
        RecordedLog log;
        int raised = 0;
        bool openWhenRaised = false;
        driver.OnPortLost = [&](QObject *Sender) {
            ++raised;
            openWhenRaised |= static_cast<TCommPortDriver *>(Sender)->Connected();
            LogPortLost(driver, log);
        };
        QByteArray received;
        driver.OnReceiveData = [&](QObject *, const char *p, uint32_t n) {
            received.append(p, int(n));
        };

        auto first = std::make_unique<PtyDevice>();
        grab(driver, log, first->slavePath());
        first->hangUp();
        QTRY_COMPARE(log.lines, (QStringList{grabbed, lost}));
        QVERIFY(!openWhenRaised);
        QCOMPARE(log.explanations,
                 QStringList{explanation(first->slavePath(), logLine::reason::lost(QStringLiteral(
                                                                 "the device hung up")))});

        // Bytes arriving from the next device show the event loop has run on:
        // whatever else the first loss had queued came and went silently.
        PtyDevice second;
        grab(driver, log, second.slavePath());
        second.write("after loss");
        QTRY_COMPARE(received, QByteArray("after loss"));
        ReleasePort(driver, log);
        second.hangUp();
        PtyDevice third;
        grab(driver, log, third.slavePath());
        third.write("after release");
        QTRY_COMPARE(received, QByteArray("after lossafter release"));

        QCOMPARE(log.lines, (QStringList{grabbed, lost, grabbed, released, grabbed}));
        QCOMPARE(raised, 1);
        QCOMPARE(log.explanations.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPortFailure)
#include "tst_port_failure.moc"
