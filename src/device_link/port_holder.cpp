#include "device_link/port_holder.h"

#include "common/process_name.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

bool isRunning(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

PortHolder holderOf(qint64 pid)
{
    return {pid, processName(pid)};
}

// /proc/locks: "1: FLOCK  ADVISORY  WRITE 4242 00:1b:5 0 EOF", the device as
// major:minor (hex) of its file system and the inode. Waiters ("1: -> FLOCK
// ...") hold nothing; an open file description lock has no owner (pid -1).
PortHolder fromKernelLocks(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    const QByteArray device = QStringLiteral("%1:%2:%3")
                                  .arg(major(st.st_dev), 2, 16, QLatin1Char('0'))
                                  .arg(minor(st.st_dev), 2, 16, QLatin1Char('0'))
                                  .arg(qulonglong(st.st_ino))
                                  .toLatin1();
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = locks.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) == "->" || fields.at(5) != device)
            continue;
        bool isNumber = false;
        const qint64 pid = fields.at(4).toLongLong(&isNumber);
        return isNumber && pid > 0 ? holderOf(pid) : PortHolder{};
    }
    return {};
}

// The name QSerialPort gives a device's lock file, and minicom the same for
// devices under /dev: "/dev/ttyUSB0" is LCK..ttyUSB0, "/tmp/relay" LCK.._tmp_relay.
QString lockFileName(const QString &path)
{
    QString name = path;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("/var/lock/LCK..") + name;
}

} // namespace

// The first line is the holder's pid, in ASCII: UUCP's "%10d\n", or
// QLockFile's, which goes on with the program's name. A lock whose holder is
// gone is stale and holds nothing, and so is a QLockFile whose pid another
// program has since been given (a panel that was killed leaves its file).
PortHolder lockFileOwner(const QString &path)
{
    QStringList names{lockFileName(path)};
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty() && real != path)
        names << lockFileName(real);
    for (const QString &name : names) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const qint64 pid = file.readLine(64).trimmed().toLongLong();
        const QString program = QString::fromLocal8Bit(file.readLine(256).trimmed());
        if (!isRunning(pid))
            continue;
        const PortHolder holder = holderOf(pid);
        // The kernel keeps 15 bytes of a command name.
        if (program.isEmpty() || program.left(15) == holder.name)
            return holder;
    }
    return {};
}

PortHolder findPortHolder(const QString &path)
{
    const PortHolder byLock = fromKernelLocks(path);
    return byLock.pid > 0 ? byLock : lockFileOwner(path);
}
