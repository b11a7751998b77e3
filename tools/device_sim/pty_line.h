#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// The serial line as a pseudo-terminal: the master is the device's end, the
// slave is the port the panel opens.
//
// The device keeps a slave descriptor of its own for its whole life. That
// keeps the line up while the panel closes and reopens the port (no endless
// hang-up on the master), and it can still ask how much the panel has not
// read yet even after the panel has locked the port for itself. Whether the
// panel has the port open is learnt from inotify on the slave node instead.
class PtyLine
{
public:
    enum class PortEvent { Opened, Closed, Read, Overflow };

    // Throws std::runtime_error when no pseudo-terminal can be had.
    explicit PtyLine(bool watchReads);
    ~PtyLine();
    PtyLine(const PtyLine &) = delete;
    PtyLine &operator=(const PtyLine &) = delete;

    const std::string &slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }
    // -1 when opens and closes of the port cannot be watched.
    int watchFd() const { return m_watch; }
    // What happened to the port since the last call, in order; never blocks.
    std::vector<PortEvent> takePortEvents();

    ssize_t readLine(char *buf, std::size_t size);
    ssize_t writeLine(const char *data, std::size_t size);

    // Bytes written toward the panel that it has not read, -1 if unknown.
    int unreadByPanel() const;
    // Drops what the panel left unread: a closed port has no buffer.
    void discardUnread();

private:
    void closeAll();

    int m_master = -1;
    int m_slaveKeep = -1;
    int m_watch = -1;
    std::string m_slavePath;
};
