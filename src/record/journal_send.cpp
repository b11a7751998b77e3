#include "record/journal_send.h"

#include "record/journal_fields.h"

#include "common/system_error.h"

#include <QList>

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <sys/uio.h>
#include <vector>

// The source line of this file would be the same on every entry.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace {

// The file at the socket's path, told apart from the one it replaced.
struct SocketFile
{
    dev_t device;
    ino_t inode;
    timespec changed; // a freed inode number may come again, not at the same time

    bool sameAs(const SocketFile &other) const
    {
        return device == other.device && inode == other.inode
               && changed.tv_sec == other.changed.tv_sec
               && changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<SocketFile> socketFile(QString *error)
{
    struct stat st
    {
    };
    if (::stat(journalSocketPath, &st) != 0) {
        *error = QLatin1String(journalSocketPath) + QStringLiteral(": ") + systemErrorText(errno);
        return std::nullopt;
    }
    return SocketFile{st.st_dev, st.st_ino, st.st_ctim};
}

} // namespace

bool sendToJournal(const RecordEntry &entry, QString *error)
{
    // Everything the send needs is ready first: the shorter the time
    // between the looks at the socket, the rarer a send in doubt.
    const QList<QByteArray> fields = journalFields(entry);
    std::vector<iovec> parts;
    parts.reserve(size_t(fields.size()));
    for (const QByteArray &field : fields)
        parts.push_back({const_cast<char *>(field.constData()), size_t(field.size())});

    const std::optional<SocketFile> before = socketFile(error);
    if (!before)
        return false;
    const int result = sd_journal_sendv(parts.data(), int(parts.size()));
    if (result < 0) {
        *error = systemErrorText(-result);
        return false;
    }
    const std::optional<SocketFile> after = socketFile(error);
    if (!after)
        return false;
    if (!after->sameAs(*before)) {
        *error = QLatin1String(journalSocketPath)
                 + QStringLiteral(" was replaced while an entry went out");
        return false;
    }
    return true;
}
