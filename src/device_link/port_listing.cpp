/*
 * Turns what QSerialPortInfo reports into SerialPortEntry records, and those records into
 * printable lines. availableSerialPorts fills one entry per port and asks byIdNameOf for the by-id
 * link that resolves to it. portListingLines then formats each entry on its own line, or returns a
 * single line when the list is empty.
 */
#include "device_link/port_listing.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace {

// Four lowercase hex digits with leading zeros: 0x403 gives "0403".
QString usbId(quint16 id)
{
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

// Only the facts that are present are joined, in a fixed order after two spaces: a port known only
// by its USB id gives "/dev/ttyUSB0  USB 1a86:7523". A port with nothing known gives the bare
// path.
QString portListingLine(const SerialPortEntry &port)
{
    QStringList known;
    if (!port.description.isEmpty())
        known << port.description;
    if (!port.manufacturer.isEmpty())
        known << QStringLiteral("manufacturer ") + port.manufacturer;
    if (!port.serialNumber.isEmpty())
        known << QStringLiteral("serial number ") + port.serialNumber;
    // The id is shown only when both halves are known; a vendor without a product shows nothing.
    if (port.vendorId && port.productId)
        known << QStringLiteral("USB %1:%2").arg(usbId(*port.vendorId), usbId(*port.productId));
    if (!port.byIdName.isEmpty())
        known << port.byIdName;
    if (known.isEmpty())
        return port.device;
    return port.device + QStringLiteral("  ") + known.join(QStringLiteral(", "));
}

} // namespace

QStringList portListingLines(const QList<SerialPortEntry> &ports)
{
    if (ports.isEmpty())
        return {QStringLiteral("No serial ports found.")};
    QStringList lines;
    for (const SerialPortEntry &port : ports)
        lines << portListingLine(port);
    return lines;
}

QList<SerialPortEntry> availableSerialPorts()
{
    QList<SerialPortEntry> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        SerialPortEntry port;
        port.device = info.systemLocation();
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier())
            port.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            port.productId = info.productIdentifier();
        // Each port rescans the by-id folder, so the cost grows with ports times links.
        port.byIdName = byIdNameOf(port.device);
        ports << port;
    }
    return ports;
}

QString byIdNameOf(const QString &device, const QString &folder)
{
    // Canonical paths are compared on both sides, so a match holds whichever alias of the device
    // is given; a path that does not resolve gives an empty result at once.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty())
        return {};
    // Sorted by name, so when several links lead to one device, the first in name order is
    // returned.
    const QFileInfoList links = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        if (link.canonicalFilePath() == target)
            return link.absoluteFilePath();
    }
    return {};
}
