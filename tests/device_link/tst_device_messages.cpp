/*
 * Data-driven QtTest cases for three things. The first is recognition of the device's channel 12
 * report lines, where every input except the two exact report lines maps to StatusReport::None.
 * The second is that the DeviceMessages constants are the device's six-byte wire strings. The
 * third is the mapping of Windows-style \\.\COMn names to host serial paths. Each _data slot adds
 * named rows that QtTest feeds one by one to the slot of the same name through QFETCH.
 */
#include "device_link/device_messages.h"
#include "device_link/host_port_name.h"
#include "vocabulary/wire.h"

#include <QTest>

class TestDeviceMessages : public QObject
{
    Q_OBJECT
private slots:
    void recognition_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("report");
        // The report column holds ints, so the enum is cast both here and in the comparison; every
        // row after the first two expects None.
        const int none = int(StatusReport::None);
        // clang-format off
        QTest::newRow("off") << QString::fromLatin1(wire::channel12OffLine) << int(StatusReport::Channel12Off);
        QTest::newRow("on") << QString::fromLatin1(wire::channel12OnLine) << int(StatusReport::Channel12On);
        // These rows expect exact matching: an upper-case letter, a blank on either side, a
        // trailing CR, one digit more or less, another channel's digits, or a channel 11 command
        // all yield None.
        QTest::newRow("upper case") << "U01121" << none;
        QTest::newRow("blank before") << " u01121" << none;
        QTest::newRow("blank after") << "u01120 " << none;
        QTest::newRow("with CR") << "u01121\r" << none;
        QTest::newRow("command") << QString::fromLatin1(wire::channel11.on) << none;
        QTest::newRow("other channel") << "u01111" << none;
        QTest::newRow("short") << "u0112" << none;
        QTest::newRow("longer") << "u011211" << none;
        QTest::newRow("empty") << "" << none;
        // clang-format on
    }
    void recognition()
    {
        QFETCH(QString, line);
        QFETCH(int, report);
        QCOMPARE(int(recognizeStatusReport(line)), report);
    }

    void messagesAreTheDevicesSixBytes_data()
    {
        QTest::addColumn<QByteArray>("ours");
        QTest::addColumn<QByteArray>("device");
        // clang-format off
        QTest::newRow("channel 11 on") << QByteArray(DeviceMessages::Channel11On) << wire::channel11.on;
        QTest::newRow("channel 11 off") << QByteArray(DeviceMessages::Channel11Off) << wire::channel11.off;
        QTest::newRow("channel 10 on") << QByteArray(DeviceMessages::Channel10On) << wire::channel10.on;
        QTest::newRow("channel 10 off") << QByteArray(DeviceMessages::Channel10Off) << wire::channel10.off;
        QTest::newRow("channel 12 on") << QByteArray(DeviceMessages::Channel12OnReport) << wire::channel12OnLine;
        QTest::newRow("channel 12 off") << QByteArray(DeviceMessages::Channel12OffReport) << wire::channel12OffLine;
        // clang-format on
    }
    void messagesAreTheDevicesSixBytes()
    {
        QFETCH(QByteArray, ours);
        QFETCH(QByteArray, device);
        // The size is checked before the bytes, so a length mismatch is reported as such rather
        // than as a content difference.
        QCOMPARE(ours.size(), 6);
        QCOMPARE(ours, device);
    }

    void hostNaming_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("com3Override");
        QTest::addColumn<QString>("path");
        // clang-format off
        QTest::newRow("COM1") << R"(\\.\COM1)" << "" << "/dev/ttyS0";
        QTest::newRow("mixed case") << R"(\\.\Com3)" << "" << "/dev/ttyS2";
        QTest::newRow("lower case, two digits") << R"(\\.\com12)" << "" << "/dev/ttyS11";
        // The override replaces only COM3, and only when it is written as \\.\COM3; COM4, bare
        // "COM3" and ordinary paths ignore it.
        QTest::newRow("override COM3") << R"(\\.\Com3)" << "/dev/pts/7" << "/dev/pts/7";
        QTest::newRow("override is COM3 only") << R"(\\.\COM4)" << "/dev/pts/7" << "/dev/ttyS3";
        QTest::newRow("COM0 has no host device") << R"(\\.\COM0)" << "" << R"(\\.\COM0)";
        QTest::newRow("path as is") << "/dev/ttyUSB0" << "" << "/dev/ttyUSB0";
        QTest::newRow("bare COM3 is no device name") << "COM3" << "/dev/pts/7" << "COM3";
        // clang-format on
    }
    void hostNaming()
    {
        QFETCH(QString, name);
        QFETCH(QString, com3Override);
        QFETCH(QString, path);
        QCOMPARE(hostPortName(name, com3Override), path);
    }
};

QTEST_GUILESS_MAIN(TestDeviceMessages)
#include "tst_device_messages.moc"
