/*
 * Chooses the destination once in the constructor and hands it out through sink(); only the file
 * kind has anything to open.
 */
#include "app/record_target.h"

#include "settings/settings.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString journalValue = QStringLiteral("journal");

} // namespace

bool isJournalStream(const QByteArray &journalStream, int fd)
{
    const QList<QByteArray> parts = journalStream.split(':');
    if (parts.size() != 2)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = parts[0].toULongLong(&deviceOk);
    const qulonglong inode = parts[1].toULongLong(&inodeOk);
    struct stat st
    {
    };
    return deviceOk && inodeOk && ::fstat(fd, &st) == 0 && st.st_dev == device
           && st.st_ino == inode;
}

RecordTarget::RecordTarget(const Setting &log, const QByteArray &journalStream)
{
    // Order matters: "journal" wins, any other non-empty value is a file path, and an empty value
    // goes to the journal only when log was left at its default and stderr is still the journal's
    // stream. An empty value given on purpose means no record.
    if (log.value == journalValue)
        m_kind = Kind::Journal;
    else if (!log.value.isEmpty())
        m_kind = Kind::File;
    else if (log.isDefault() && isJournalStream(journalStream, STDERR_FILENO))
        m_kind = Kind::Journal;
    m_path = m_kind == Kind::File ? log.value : QString();
}

bool RecordTarget::open(QString *error)
{
    return m_kind != Kind::File || m_file.open(m_path, error);
}

RecordSink *RecordTarget::sink()
{
    switch (m_kind) {
    case Kind::File:
        // A file that was not opened yields null, as no record does.
        return m_file.isOpen() ? &m_file : nullptr;
    case Kind::Journal:
        return &m_journal;
    case Kind::None:
        break;
    }
    return nullptr;
}
