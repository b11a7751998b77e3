#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

// The panel's end of the simulator's line: its port, opened as the panel
// opens it, so what the device writes can be read back as the panel sees it.
class PanelEnd
{
public:
    explicit PanelEnd(const std::string &portPath)
        : m_fd(::open(portPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {}
    explicit PanelEnd(const QString &portPath) : PanelEnd(QFile::encodeName(portPath).toStdString())
    {}
    ~PanelEnd() { close(); }
    PanelEnd(const PanelEnd &) = delete;
    PanelEnd &operator=(const PanelEnd &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Whether all of bytes went out in one write.
    bool write(const QByteArray &bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    }

    bool waitReadable(int timeoutMs = 5000)
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
    }

    // One read: what the line holds at this moment, up to 4 KiB.
    QByteArray readOnce()
    {
        char buf[4096];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        return n > 0 ? QByteArray(buf, n) : QByteArray();
    }

    // What has arrived and not been read yet; never waits.
    QByteArray takeArrived()
    {
        QByteArray got;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0)
                got.append(buf, n);
        }
        return got;
    }

    // Reads until n bytes have come, or for at most timeoutMs.
    QByteArray take(qsizetype n, int timeoutMs = 5000)
    {
        QByteArray got;
        const QDeadlineTimer deadline(timeoutMs);
        while (got.size() < n && !deadline.hasExpired()) {
            pollfd p{m_fd, POLLIN, 0};
            ::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime())));
            got += takeArrived();
        }
        return got;
    }

private:
    int m_fd = -1;
};
