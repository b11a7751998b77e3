#include "record/record_file.h"

#include "record/record_text.h"

#include "common/system_error.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int openForAppending(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                  0644);
}

} // namespace

RecordFile::~RecordFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RecordFile::open(const QString &path, QString *error)
{
    const int fd = openForAppending(path);
    struct stat st
    {
    };
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        *error = systemErrorText(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("not a file");
        return false;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_path = path;
    m_outage.setTarget(QStringLiteral("the record ") + path);
    m_device = st.st_dev;
    m_inode = st.st_ino;
    return true;
}

bool RecordFile::reopenIfMoved(QString *error)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(m_path).constData(), &st) == 0 && st.st_dev == m_device
        && st.st_ino == m_inode)
        return true;
    // The old file keeps its lines; a line it was left owing stays unfinished
    // there rather than starting the new file with half a line.
    m_unfinished.clear();
    return open(m_path, error);
}

ssize_t RecordFile::writeOnce(const QByteArray &bytes, QString *error)
{
    ssize_t written;
    do {
        errno = 0;
        written = ::write(m_fd, bytes.constData(), size_t(bytes.size()));
    } while (written < 0 && errno == EINTR);
    if (written <= 0)
        *error = systemErrorText(errno ? errno : ENOSPC);
    return written;
}

bool RecordFile::writeLine(const QByteArray &line, QString *error)
{
    const ssize_t written = writeOnce(line, error);
    if (written <= 0)
        return false;
    m_unfinished = line.mid(written);
    return finishLine(error);
}

bool RecordFile::finishLine(QString *error)
{
    // The kernel takes what fits; the next write says why the rest did not.
    while (!m_unfinished.isEmpty()) {
        const ssize_t written = writeOnce(m_unfinished, error);
        if (written <= 0)
            return false;
        m_unfinished.remove(0, written);
    }
    return true;
}

void RecordFile::record(const RecordEntry &entry)
{
    append(entry.time, entry.line);
}

void RecordFile::append(const QDateTime &when, const QByteArray &line)
{
    if (m_fd < 0)
        return;
    QString error;
    if (!reopenIfMoved(&error))
        return m_outage.missed(error);
    // A line the disk cut short is owed before anything else, for as long as
    // it takes: a new line must not start in the middle of it.
    if (!finishLine(&error))
        return m_outage.missed(error);
    if (m_outage.owesGap()) {
        const QByteArray gap = recordLine(when, QStringLiteral("gap"), m_outage.gapDetail());
        const bool whole = writeLine(gap, &error);
        if (!whole && m_unfinished.isEmpty())
            return m_outage.missed(error);
        // Written, if only in part: what it counts is accounted for.
        m_outage.gapWritten();
        if (!whole)
            return m_outage.missed(error);
    }
    if (!writeLine(line, &error)) {
        if (m_unfinished.isEmpty())
            return m_outage.missed(error);
        return m_outage.failing(error); // recorded in part; the rest follows later
    }
    m_outage.recovered();
}
