#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the system knows of one serial port, as --list-ports shows it.
struct SerialPortEntry
{
    QString device; // the path to open, e.g. /dev/ttyUSB0
    QString description;
    QString manufacturer;
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    QString byIdName; // the stable /dev/serial/by-id/ name that leads to it
};

// One line per port: the device path, then whatever else is known of it.
// No ports at all is a line saying so.
QStringList portListingLines(const QList<SerialPortEntry> &ports);

// The ports QSerialPortInfo knows, each with its by-id name if it has one.
QList<SerialPortEntry> availableSerialPorts();

// The link in folder that leads to device (udev puts them in
// /dev/serial/by-id), or an empty string.
QString byIdNameOf(const QString &device,
                   const QString &folder = QStringLiteral("/dev/serial/by-id"));
