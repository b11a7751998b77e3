/*
 * Checks how SerialPortEntry records are turned into the text lines of a port listing, and how the
 * by-id link for a device is found. ftdiAdapter supplies an entry with every field filled; the
 * rows copy it or build sparser entries, so each absent field is seen to drop out of the line. The
 * by-id check builds real pseudo-terminals and a temporary folder of symlinks that stands in for
 * the by-id folder.
 */
#include "device_link/port_listing.h"
#include "pty_device.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Lets SerialPortEntry values travel through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(SerialPortEntry)

namespace {

SerialPortEntry ftdiAdapter()
{
    SerialPortEntry port;
    port.device = QStringLiteral("/dev/ttyUSB0");
    port.description = QStringLiteral("FT232R USB UART");
    port.manufacturer = QStringLiteral("FTDI");
    port.serialNumber = QStringLiteral("A50285BI");
    port.vendorId = 0x0403;
    port.productId = 0x6001;
    port.byIdName = QStringLiteral(
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    return port;
}

} // namespace

class TestPortListing : public QObject
{
    Q_OBJECT
private slots:
    void lineFormat_data()
    {
        QTest::addColumn<SerialPortEntry>("port");
        // The expected line is the device path, two spaces, then the known fields joined by ", "
        // in this order: description, manufacturer, serial number, USB vendor:product, by-id name.
        QTest::addColumn<QString>("line");

        // clang-format off
        QTest::newRow("everything known") << ftdiAdapter()
                                          << "/dev/ttyUSB0  FT232R USB UART, manufacturer FTDI, serial number A50285BI, "
                                             "USB 0403:6001, /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
        // clang-format on
        SerialPortEntry uart;
        uart.device = QStringLiteral("/dev/ttyS0");
        // clang-format off
        QTest::newRow("nothing but the path") << uart << "/dev/ttyS0";
        // clang-format on

        SerialPortEntry acm;
        acm.device = QStringLiteral("/dev/ttyACM0");
        acm.manufacturer = QStringLiteral("Arduino (www.arduino.cc)");
        acm.vendorId = 0x2341;
        // 0x43 must appear as 0043, because both ids are printed as four hex digits.
        acm.productId = 0x43;
        // clang-format off
        QTest::newRow("no description, short ids padded")
            << acm << "/dev/ttyACM0  manufacturer Arduino (www.arduino.cc), USB 2341:0043";
        // clang-format on

        SerialPortEntry halfId = ftdiAdapter();
        halfId.description.clear();
        // With productId reset but vendorId kept, the expected line leaves out the USB id
        // altogether rather than printing half of it.
        halfId.productId.reset();
        halfId.byIdName.clear();
        // clang-format off
        QTest::newRow("a vendor without a product is no USB id")
            << halfId << "/dev/ttyUSB0  manufacturer FTDI, serial number A50285BI";
        // clang-format on
    }
    void lineFormat()
    {
        QFETCH(SerialPortEntry, port);
        QFETCH(QString, line);
        QCOMPARE(portListingLines({port}), QStringList{line});
    }

    void oneLinePerPortOrSaysThereAreNone()
    {
        SerialPortEntry uart;
        uart.device = QStringLiteral("/dev/ttyS0");
        const QStringList two = portListingLines({uart, ftdiAdapter()});
        QCOMPARE(two.size(), 2);
        QVERIFY(two.at(1).startsWith(QStringLiteral("/dev/ttyUSB0  ")));
        // An empty list gives one explanatory line, not an empty result.
        QCOMPARE(portListingLines({}), QStringList{QStringLiteral("No serial ports found.")});
    }

    // udev's links are relative (../../ttyUSB0): the link is found by where
    // it leads, not by its text.
    void byIdNameIsTheLinkThatLeadsToTheDevice()
    {
        PtyDevice device;
        PtyDevice other;
        QTemporaryDir byId;
        const QString link = byId.filePath(QStringLiteral("usb-Test_Adapter_0001-if00-port0"));
        // The link is stored relative to the folder, as udev writes it, so byIdNameOf has to
        // resolve it instead of comparing text.
        QVERIFY(QFile::link(QDir(byId.path()).relativeFilePath(device.slavePath()), link));
        // A dangling link must be passed over without error; per the check below, it does not even
        // match the missing path it names.
        QVERIFY(QFile::link(missingDevicePath, byId.filePath(QStringLiteral("dangling"))));

        // The result is the link's own path, not where it leads.
        QCOMPARE(byIdNameOf(device.slavePath(), byId.path()), link);
        QCOMPARE(byIdNameOf(other.slavePath(), byId.path()), QString());
        QCOMPARE(byIdNameOf(missingDevicePath, byId.path()), QString());
        // A folder that does not exist yields an empty string, like a device with no link.
        QCOMPARE(byIdNameOf(device.slavePath(), byId.filePath(QStringLiteral("no-such-folder"))),
                 QString());
    }
};

QTEST_GUILESS_MAIN(TestPortListing)
#include "tst_port_listing.moc"
