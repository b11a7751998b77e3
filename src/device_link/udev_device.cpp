/*
 * Reads what sysfs and udev know of a serial device without opening it. usbIdOf resolves the
 * device to its kernel name, then climbs from its sysfs device folder to the first folder carrying
 * idVendor, and hexFile parses both ids. udevPropertiesOf first checks that udevadm can be found
 * and that udev's database exists, then runs udevadm info. Answer records which step stopped it,
 * or holds the KEY=VALUE pairs on success.
 */
#include "device_link/udev_device.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// sysfs writes ids as hex with a trailing newline ("1a86\n"). The result is nullopt when the file
// is unreadable, not hex, or above 0xffff.
std::optional<quint16> hexFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const uint value = file.readAll().trimmed().toUInt(&ok, 16);
    return ok && value <= 0xffff ? std::optional<quint16>(quint16(value)) : std::nullopt;
}

// udevadm lives in /bin or /sbin, which a user's PATH may leave out.
QString udevadmProgram()
{
    const QString name = QStringLiteral("udevadm");
    // PATH is searched first; the fixed folders are tried only when it finds nothing.
    const QString inPath = QStandardPaths::findExecutable(name);
    if (!inPath.isEmpty())
        return inPath;
    return QStandardPaths::findExecutable(name,
                                          {QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                                           QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

} // namespace

QString UsbId::text() const
{
    // "0403:6001" for 0x403 and 0x6001: each half is padded to four digits.
    return QStringLiteral("%1:%2")
        .arg(vendor, 4, 16, QLatin1Char('0'))
        .arg(product, 4, 16, QLatin1Char('0'));
}

std::optional<UsbId> usbIdOf(const QString &device)
{
    // Resolving first lets a by-id link or other alias yield the kernel's name, such as ttyUSB0. A
    // path that does not exist yields an empty name.
    const QString name = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
    if (name.isEmpty())
        return std::nullopt;
    // The device link resolves into /sys/devices/...; when it does not resolve, the result is
    // empty and the loop below does not run.
    QString folder = QFileInfo(QStringLiteral("/sys/class/tty/%1/device").arg(name))
                         .canonicalFilePath();
    // Up from the interface to the USB device, never past the device tree.
    while (folder.startsWith(QLatin1String("/sys/devices/"))) {
        // The first folder with idVendor decides. If either of its ids cannot be read, the result
        // is nullopt and the search does not go further up.
        if (QFileInfo::exists(folder + QStringLiteral("/idVendor"))) {
            const std::optional<quint16> vendor = hexFile(folder + QStringLiteral("/idVendor"));
            const std::optional<quint16> product = hexFile(folder + QStringLiteral("/idProduct"));
            if (!vendor || !product)
                return std::nullopt;
            return UsbId{*vendor, *product};
        }
        // path() drops the last component, one level per pass, until the folder leaves
        // /sys/devices/.
        folder = QFileInfo(folder).path();
    }
    return std::nullopt;
}

UdevProperties udevPropertiesOf(const QString &device)
{
    UdevProperties result;
    const QString udevadm = udevadmProgram();
    if (udevadm.isEmpty()) {
        result.answer = UdevProperties::Answer::NoUdevadm;
        result.why = QStringLiteral("udevadm is not installed (package udev)");
        return result;
    }
    // udevd keeps its database under /run/udev while it runs.
    if (!QFileInfo(QStringLiteral("/run/udev/data")).isDir()) {
        result.answer = UdevProperties::Answer::NoDatabase;
        result.why = QStringLiteral("no udev database here (/run/udev/data): udev does not run");
        return result;
    }
    QProcess process;
    process.start(udevadm, {QStringLiteral("info"), QStringLiteral("--query=property"),
                            QStringLiteral("--name=") + device});
    // A five-second wait. On timeout the process is killed and given one more second, and answer
    // keeps its default, Failed.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        result.why = QStringLiteral("udevadm did not answer");
        return result;
    }
    // A crash also lands here, reported as Unknown with whatever udevadm wrote on stderr.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // A device udev never announced has no entry: a pseudo-terminal.
        result.answer = UdevProperties::Answer::Unknown;
        result.why = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return result;
    }
    result.answer = UdevProperties::Answer::Known;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        // Lines without '=' or starting with it, such as the trailing empty line, are skipped. The
        // value is everything after the first '=', so further '=' signs stay in it.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            result.properties.insert(QString::fromLocal8Bit(line.left(equals)),
                                     QString::fromLocal8Bit(line.mid(equals + 1)));
    }
    return result;
}
