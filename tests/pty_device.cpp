#include "pty_device.h"

#include <QDeadlineTimer>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

PtyDevice::PtyDevice()
{
    char name[256] = {};
    int slave = -1;
    if (openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
        qFatal("openpty failed: %s", strerror(errno));
    m_slavePath = QString::fromLocal8Bit(name);
    // A program the test starts must not inherit either side: it would hold
    // the device whatever it does with its own port.
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Keep a raw slave open so the line stays up while the program closes and
    // reopens it; raw so the line discipline does not echo or translate.
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    m_slaveKeep = slave;
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PtyDevice::~PtyDevice()
{
    hangUp();
    if (m_slaveKeep >= 0)
        ::close(m_slaveKeep);
}

void PtyDevice::write(const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(m_master, data.constData() + done, size_t(data.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{m_master, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else if (n < 0 && errno != EINTR) {
            qFatal("pty write failed: %s", strerror(errno));
        }
    }
}

QByteArray PtyDevice::readAvailable()
{
    QByteArray out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0)
            out.append(buf, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return out;
}

QByteArray PtyDevice::readAtLeast(int n, int timeoutMs)
{
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    while (out.size() < n && !deadline.hasExpired()) {
        pollfd p{m_master, POLLIN, 0};
        ::poll(&p, 1, 5);
        out += readAvailable();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return out;
}

QByteArray PtyDevice::readUntilQuiet(int quietMs, int timeoutMs)
{
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    QDeadlineTimer quiet(quietMs);
    while (!quiet.hasExpired() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{m_master, POLLIN, 0};
        ::poll(&p, 1, 5);
        const QByteArray got = readAvailable();
        if (!got.isEmpty()) {
            out += got;
            quiet.setRemainingTime(quietMs);
        }
    }
    return out;
}

QByteArray PtyDevice::readAnswer(int n)
{
    const QByteArray first = readAtLeast(n, 5000);
    return first + readUntilQuiet(300, 3000);
}

termios PtyDevice::lineSettings() const
{
    termios t{};
    tcgetattr(m_slaveKeep, &t);
    return t;
}

int PtyDevice::pendingTowardProgram() const
{
    int n = 0;
    ioctl(m_slaveKeep, FIONREAD, &n);
    return n;
}

bool PtyDevice::waitPendingTowardProgram(int n, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (pendingTowardProgram() < n) {
        if (deadline.hasExpired())
            return false;
        ::poll(nullptr, 0, 1);
    }
    return pendingTowardProgram() == n;
}

void PtyDevice::holdProgramOutput(bool hold)
{
    // Flow control on the program's side of the line: the kernel takes no
    // more of its output, whatever the line settings say.
    if (tcflow(m_slaveKeep, hold ? TCOOFF : TCOON) != 0)
        qFatal("tcflow failed: %s", strerror(errno));
}

void PtyDevice::hangUp()
{
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}
