/*
 * Builds the ordered list of check lines for one port path without opening it. checkDevice decides
 * from lstat, stat, /proc/tty/drivers and sysfs whether a terminal device is there. Only when it
 * is do the access and holder checks run. The claimant lines are always added, with that finding
 * passed on. Each check returns at its first problem, so each line states one finding.
 */
#include "device_link/port_diagnosis.h"

#include "device_link/device_access.h"
#include "device_link/port_claimants.h"
#include "device_link/port_failure.h"
#include "device_link/port_holder.h"
#include "device_link/port_listing.h"

#include "common/system_error.h"
#include "common/user_identity.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// The shared remedy for every finding where the path names no usable port.
const QString listPortsHint = QStringLiteral(
    "--list-ports shows the serial ports this system has, --port DEVICE chooses one");

// The kernel's terminal driver for a character device, from /proc/tty/drivers:
// "serial  /dev/ttyS  4 64-111 serial", "pty_slave /dev/pts 136 0-1048575
// pty:slave". nullopt when no terminal driver has that number; an empty
// name when the table cannot be read.
std::optional<QString> terminalDriver(dev_t device)
{
    // Fields are counted from the end: n-3 is the major number, n-2 the minor range, and the last
    // field the type. For "serial /dev/ttyS 4 64-111 serial", device 4:66 has major 4 and minor
    // 66, which falls in 64-111, so "serial" is returned.
    QFile drivers(QStringLiteral("/proc/tty/drivers"));
    // An unreadable table gives an empty name rather than nullopt, so the caller says only "a
    // character device" instead of reporting a problem.
    if (!drivers.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : drivers.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 5)
            continue;
        // The name may hold a space ("/dev/vc/0"): count from the end.
        const qsizetype n = fields.size();
        bool majorOk = false;
        // majorOk skips lines whose major field is not a number, so such a line cannot match major
        // 0.
        if (fields.at(n - 3).toUInt(&majorOk) != major(device) || !majorOk)
            continue;
        // A single minor such as "0" splits into one element, so first and last are both 0.
        const QList<QByteArray> range = fields.at(n - 2).split('-');
        const unsigned first = range.first().toUInt();
        const unsigned last = range.last().toUInt();
        if (minor(device) >= first && minor(device) <= last)
            return QString::fromLatin1(fields.first());
    }
    return std::nullopt;
}

// A serial port of the kernel's serial core whose UART was not found:
// /sys/class/tty/ttyS2/type is 0 (PORT_UNKNOWN). It opens, and then every
// read and setting fails with an I/O error.
bool hasNoUart(const QString &realPath)
{
    QFile type(QStringLiteral("/sys/class/tty/%1/type").arg(QFileInfo(realPath).fileName()));
    // A missing sysfs file gives false; only a type of exactly "0" counts as no UART.
    return type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0";
}

QString kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return QStringLiteral("a regular file");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    // Also reached for a symlink mode, but the caller passes the result of stat, which follows
    // links.
    return QStringLiteral("not a device");
}

struct DeviceFinding
{
    CheckLine line;
    bool there = false; // a device this user's further checks can look at
};

DeviceFinding checkDevice(const QString &path)
{
    const QString what = QStringLiteral("device ") + path;
    const QByteArray name = QFile::encodeName(path);
    struct stat link = {};
    // lstat comes first so that a dangling link can be told from a missing path; stat alone gives
    // ENOENT for both.
    if (::lstat(name.constData(), &link) != 0)
        return {CheckLine::problem(what, PortFailure::fromErrno(path, errno).reason())};
    QString leadsTo;
    const QString real = QFileInfo(path).canonicalFilePath();
    if (S_ISLNK(link.st_mode)) {
        // canonicalFilePath is empty when the link's target, or any link along the way, does not
        // exist.
        if (real.isEmpty()) {
            return {CheckLine::problem(
                what,
                QStringLiteral(
                    "it leads to %1, which does not exist (the adapter is not plugged in?)")
                    .arg(QFile::symLinkTarget(path)),
                listPortsHint)};
        }
        leadsTo = QStringLiteral(", leads to ") + real;
    }
    struct stat st = {};
    // stat follows the link, so the type and device number tested below are those of the device
    // itself.
    if (::stat(name.constData(), &st) != 0)
        return {CheckLine::problem(what, PortFailure::fromErrno(path, errno).reason())};
    if (!S_ISCHR(st.st_mode))
        return {CheckLine::problem(
            what, QStringLiteral("it is %1, not a terminal").arg(kindOf(st.st_mode)),
            listPortsHint)};
    // st_rdev is the number of the device that the node stands for, which is what
    // /proc/tty/drivers lists.
    const std::optional<QString> driver = terminalDriver(st.st_rdev);
    if (!driver)
        return {
            CheckLine::problem(what,
                               QStringLiteral("it is a character device (%1:%2), but no terminal")
                                   .arg(major(st.st_rdev))
                                   .arg(minor(st.st_rdev)),
                               listPortsHint)};
    // real is the canonical path, so its file name is the one sysfs uses, even when path was a
    // by-id link.
    if (hasNoUart(real))
        return {
            CheckLine::problem(what,
                               QStringLiteral("no serial hardware answers at %1: the kernel found "
                                              "no UART there")
                                   .arg(real),
                               listPortsHint)};
    QString finding = driver->isEmpty() ? QStringLiteral("a character device")
                                        : QStringLiteral("a terminal (%1)").arg(*driver);
    finding += leadsTo;
    // A stable name survives re-plugging and a changed order of adapters.
    const QString byId = byIdNameOf(path);
    // The stable name is compared with the absolute form of path, so a by-id path given directly
    // is not repeated as its own stable name.
    if (!byId.isEmpty() && byId != QFileInfo(path).absoluteFilePath())
        finding += QStringLiteral(", stable name ") + byId;
    // there is set to true only here, after every test has passed.
    return {CheckLine::ok(what, finding), true};
}

CheckLine checkHolder(const QString &path)
{
    const QString what = QStringLiteral("holder of ") + path;
    const PortHolder holder = findPortHolder(path);
    // A pid of zero or below means no holder was found.
    if (holder.pid <= 0)
        return CheckLine::ok(what, QStringLiteral("no lock on it names another program"));
    // The words a refused grab would print.
    PortFailure inUse(PortFailure::InUse, path, {});
    inUse.holderPid = holder.pid;
    inUse.holderName = holder.name;
    return CheckLine::problem(what, inUse.reason(),
                              QStringLiteral("quit that program (or let it release the device) "
                                             "before the panel grabs the port"));
}

} // namespace

QList<CheckLine> diagnosePort(const QString &path)
{
    const DeviceFinding device = checkDevice(path);
    QList<CheckLine> lines{device.line};
    if (device.there) {
        // The access and holder checks need an existing terminal, so they run only when one was
        // found.
        lines << checkDeviceAccess(path, UserIdentity::ofThisProcess());
        lines << checkHolder(path);
    }
    lines << portClaimantLines(path, device.there);
    return lines;
}
