// A device path as a unit's instance name, beside systemd's own escaping:
// the check looks for the drop-ins and verifies the unit under that name.
#include "app/unit_file.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

class TestUnitFile : public QObject
{
    Q_OBJECT
private slots:
    void escapedAsSystemdEscapes_data()
    {
        QTest::addColumn<QString>("path");
        // clang-format off
        QTest::newRow("a serial port") << "/dev/ttyUSB0";
        QTest::newRow("a pseudo-terminal") << "/dev/pts/7";
        QTest::newRow("a by-id name")
            << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
        QTest::newRow("a blank, a dot, a doubled slash") << "/tmp//my relay/.link";
        QTest::newRow("outside ASCII") << "/dev/serial/by-id/usb-Relé_1";
        // clang-format on
    }

    void escapedAsSystemdEscapes()
    {
        QFETCH(QString, path);
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("systemd-escape"));
        if (tool.isEmpty())
            QSKIP("systemd-escape is not installed (package systemd)");
        QProcess escape;
        escape.start(tool, {QStringLiteral("--path"), path});
        QVERIFY(escape.waitForFinished(10000));
        QCOMPARE(escapedUnitPath(path),
                 QString::fromUtf8(escape.readAllStandardOutput()).trimmed());
    }
};

QTEST_GUILESS_MAIN(TestUnitFile)
#include "tst_unit_file.moc"
