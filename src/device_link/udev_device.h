#pragma once

#include <QHash>
#include <QString>

#include <optional>

// What udev and the kernel's sysfs say of a device, read without opening it.

// A USB device's id, as lsusb shows it: 1a86:7523.
struct UsbId
{
    quint16 vendor = 0;
    quint16 product = 0;

    // "1a86:7523"
    QString text() const;
};

// The USB device a terminal belongs to (/sys/class/tty/NAME/device and
// upwards, to the first folder with an idVendor); nullopt for a terminal
// that is not on USB, or one sysfs does not know.
std::optional<UsbId> usbIdOf(const QString &device);

// `udevadm info --query=property --name=DEVICE`.
struct UdevProperties
{
    enum class Answer {
        Known, // properties holds them
        Unknown, // udev has no entry for the device (a pseudo-terminal)
        NoDatabase, // udev does not run here
        NoUdevadm, // udevadm is not installed
        Failed, // udevadm did not answer; why says what happened
    };

    Answer answer = Answer::Failed;
    QHash<QString, QString> properties;
    QString why;

    QString value(const QString &name) const { return properties.value(name); }
};

UdevProperties udevPropertiesOf(const QString &device);
