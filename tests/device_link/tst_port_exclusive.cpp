// The component against other programs on the same device: real
// pseudo-terminals, Debian's picocom, and lock files as minicom writes them.
#include "device_link/comm_port_driver.h"
#include "picocom_process.h"
#include "pty_device.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// A device that can also be reached through a link, as through a udev name.
struct LinkedDevice
{
    PtyDevice device;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("adapter"));
    bool linked = QFile::link(device.slavePath(), link);
    QString path(bool throughLink) const { return throughLink ? link : device.slavePath(); }
};

} // namespace

class TestPortExclusive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(PicocomProcess::isInstalled(),
                 "picocom is not installed (apt-get install picocom)");
    }

    void refusedWhileAnotherProgramHoldsIt_data()
    {
        QTest::addColumn<bool>("holderThroughLink");
        QTest::addColumn<bool>("componentThroughLink");
        // clang-format off
        QTest::newRow("both by the device's name") << false << false;
        QTest::newRow("holder through a link") << true << false;
        QTest::newRow("component through a link") << false << true;
        // clang-format on
    }

    void refusedWhileAnotherProgramHoldsIt()
    {
        QFETCH(bool, holderThroughLink);
        QFETCH(bool, componentThroughLink);
        LinkedDevice device;
        QVERIFY(device.linked);

        PicocomProcess picocom;
        QString why;
        QVERIFY2(picocom.hold(device.path(holderThroughLink), &why), qPrintable(why));
        TCommPortDriver driver;
        driver.SetPortName(device.path(componentThroughLink));
        QVERIFY(!driver.Connect());
        QVERIFY(!driver.Connected());
        const PortFailure &failure = driver.LastFailure();
        QCOMPARE(failure.cause, PortFailure::InUse);
        QCOMPARE(failure.holderPid, picocom.pid());
        QCOMPARE(failure.holderName, QStringLiteral("picocom"));
        QVERIFY(picocom.isRunning());

        QVERIFY(picocom.quit());
        QVERIFY(driver.Connect());
        QCOMPARE(driver.LastFailure().cause, PortFailure::NoFailure);
    }

    void otherProgramsCannotOpenItWhileHeld_data()
    {
        QTest::addColumn<QString>("user");
        // clang-format off
        QTest::newRow("as this user") << QString();
        QTest::newRow("as an ordinary user") << QStringLiteral("nobody");
        // clang-format on
    }

    void otherProgramsCannotOpenItWhileHeld()
    {
        QFETCH(QString, user);
        if (!user.isEmpty() && geteuid() != 0)
            QSKIP("running a program as another user needs root");
        PtyDevice device;
        QVERIFY(device.openToEveryone());
        TCommPortDriver driver;
        driver.SetPortName(device.slavePath());
        QVERIFY(driver.Connect());

        const PicocomProcess::Attempt refused = PicocomProcess::tryOnce(device.slavePath(), user);
        QVERIFY2(!refused.gotDevice, refused.output.constData());
        driver.Disconnect();
        const PicocomProcess::Attempt granted = PicocomProcess::tryOnce(device.slavePath(), user);
        QVERIFY2(granted.gotDevice, granted.output.constData());
    }

    // minicom takes no flock; it writes its pid to a lock file, and QSerialPort
    // run as root takes such a file over instead of giving way.
    void lockFileOfAnotherProgram_data()
    {
        QTest::addColumn<QByteArray>("content"); // %1: the holder's pid
        QTest::addColumn<bool>("holderRunning");
        QTest::addColumn<bool>("componentThroughLink");
        QTest::addColumn<bool>("refused");
        const QByteArray minicoms = "%1\n";
        // clang-format off
        QTest::newRow("minicom's, holder running") << minicoms << true << false << true;
        QTest::newRow("minicom's, component through a link") << minicoms << true << true << true;
        QTest::newRow("minicom's, holder gone") << minicoms << false << false << false;
        // clang-format on
        // A killed panel leaves its QLockFile behind; its pid may since have
        // gone to another program.
        const QByteArray panels = "%1\nrelaypanel\n" + QSysInfo::machineHostName().toUtf8() + '\n'
                                  + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId()
                                  + '\n';
        // clang-format off
        QTest::newRow("a panel's, pid now another program's") << panels << true << false << false;
        // clang-format on
    }

    void lockFileOfAnotherProgram()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, holderRunning);
        QFETCH(bool, componentThroughLink);
        QFETCH(bool, refused);
        LinkedDevice device;
        QVERIFY(device.linked);

        QProcess holder;
        holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(holder.waitForStarted());
        const qint64 holderPid = holder.processId();
        if (!holderRunning) {
            holder.kill();
            QVERIFY(holder.waitForFinished());
        }
        // Over whatever a dead program left for this device number.
        QFile lock(device.device.lockFilePath());
        QVERIFY2(lock.open(QIODevice::WriteOnly | QIODevice::Truncate),
                 qPrintable(lock.fileName()));
        lock.write(QString::fromLatin1(content).arg(holderPid, 10).toLatin1());
        lock.close();
        struct RemoveAtEnd
        {
            QFile &f;
            ~RemoveAtEnd() { f.remove(); }
        } removeAtEnd{lock};

        TCommPortDriver driver;
        driver.SetPortName(device.path(componentThroughLink));
        QCOMPARE(driver.Connect(), !refused);
        if (refused) {
            QCOMPARE(driver.LastFailure().cause, PortFailure::InUse);
            QCOMPARE(driver.LastFailure().holderPid, holderPid);
            QCOMPARE(driver.LastFailure().holderName, QStringLiteral("sleep"));
            // The holder's lock stays as it was.
            QCOMPARE(device.device.lockFilePid(), holderPid);
        }
        holder.kill();
        holder.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestPortExclusive)
#include "tst_port_exclusive.moc"
