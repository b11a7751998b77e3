/*
 * Holds an exclusive flock on a device through a descriptor that stays open for as long as the
 * lock is wanted; closing it in release or the destructor drops the lock. acquire releases any
 * earlier lock first, so one object holds at most one device.
 */
#include "device_link/device_lock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

DeviceLock::~DeviceLock()
{
    release();
}

bool DeviceLock::acquire(const QString &path, PortFailure *why)
{
    release();
    // Non-blocking: a serial line without carrier would otherwise wait here.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = PortFailure::fromErrno(path, errno);
        return false;
    }
    // With LOCK_NB, a lock held elsewhere fails at once with EWOULDBLOCK, which fromErrno maps to
    // InUse. The descriptor is then closed so nothing stays open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *why = PortFailure::fromErrno(path, errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void DeviceLock::release()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}
