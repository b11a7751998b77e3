/*
 * Opens a pseudo-terminal pair, keeps both ends, sets the line to raw 9600 8N1 without flow
 * control, and watches the slave node with inotify for opens and closes, and optionally for reads.
 * The master is non-blocking for the device's own reads and writes. The kept slave is used to
 * configure the line and to count or flush what the panel has not read. A watch that cannot be set
 * up is not an error; watchFd() then returns -1.
 */
#include "pty_line.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::runtime_error sysError(const std::string &what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void setCloseOnExec(int fd)
{
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

} // namespace

PtyLine::PtyLine(bool watchReads)
{
    if (::openpty(&m_master, &m_slaveKeep, nullptr, nullptr, nullptr) != 0)
        throw sysError("openpty");
    setCloseOnExec(m_master);
    setCloseOnExec(m_slaveKeep);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    char name[PATH_MAX] = {};
    // ttyname_r returns its error code instead of setting errno, so the code is put into errno
    // only after closeAll, which could change errno itself.
    if (const int err = ::ttyname_r(m_slaveKeep, name, sizeof name); err != 0) {
        closeAll();
        errno = err;
        throw sysError("ttyname");
    }
    m_slavePath = name;

    // The line as the device runs it, and without echo: an echo would send
    // the panel's own commands straight back to it.
    termios t{};
    ::tcgetattr(m_slaveKeep, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    // Size, two stop bits, parity and hardware flow control are cleared before 8 data bits are
    // set, so the line is 8N1 whatever cfmakeraw left.
    t.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    // A read on the slave returns as soon as one byte is there, with no inter-byte timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(m_slaveKeep, TCSANOW, &t);

    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch >= 0) {
        // IN_ACCESS is added only when reads are to be watched; IN_CLOSE covers closes both after
        // writing and without writing.
        const uint32_t mask = IN_OPEN | IN_CLOSE | (watchReads ? IN_ACCESS : 0u);
        if (::inotify_add_watch(m_watch, m_slavePath.c_str(), mask) < 0) {
            ::close(m_watch);
            m_watch = -1;
        }
    }
}

PtyLine::~PtyLine()
{
    closeAll();
}

void PtyLine::closeAll()
{
    if (m_watch >= 0)
        ::close(m_watch);
    if (m_slaveKeep >= 0)
        ::close(m_slaveKeep);
    if (m_master >= 0)
        ::close(m_master);
    // All three are set to -1 afterwards, so a later call closes nothing twice.
    m_watch = m_slaveKeep = m_master = -1;
}

std::vector<PtyLine::PortEvent> PtyLine::takePortEvents()
{
    std::vector<PortEvent> ev;
    if (m_watch < 0)
        return ev;
    // Aligned for inotify_event so that the records can be read in place.
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_watch, buf, sizeof buf);
        // The watch is non-blocking, so the loop ends on EAGAIN once the queue of events is empty.
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + off);
            // One record can carry several bits; they are pushed in the order overflow, open,
            // read, close.
            if (e->mask & IN_Q_OVERFLOW)
                ev.push_back(PortEvent::Overflow);
            if (e->mask & IN_OPEN)
                ev.push_back(PortEvent::Opened);
            if (e->mask & IN_ACCESS)
                ev.push_back(PortEvent::Read);
            if (e->mask & IN_CLOSE)
                ev.push_back(PortEvent::Closed);
            // Each record is the fixed header followed by len bytes of name.
            off += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    return ev;
}

ssize_t PtyLine::readLine(char *buf, std::size_t size)
{
    ssize_t n;
    // Retried only on EINTR; EAGAIN and other errors reach the caller with errno set.
    do
        n = ::read(m_master, buf, size);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t PtyLine::writeLine(const char *data, std::size_t size)
{
    ssize_t n;
    do
        n = ::write(m_master, data, size);
    while (n < 0 && errno == EINTR);
    return n;
}

int PtyLine::unreadByPanel() const
{
    int n = 0;
    // FIONREAD on the kept slave counts the bytes queued toward the panel; -1 if the ioctl fails.
    if (::ioctl(m_slaveKeep, FIONREAD, &n) != 0)
        return -1;
    return n;
}

void PtyLine::discardUnread()
{
    ::tcflush(m_slaveKeep, TCIFLUSH);
}
