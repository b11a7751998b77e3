#include "record/journal_sink.h"

#include "record/journal_fields.h"

#include "common/system_error.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/uio.h>
#include <vector>

// The source line of this file would be the same on every entry.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace {

// Where journald listens for native entries.
constexpr char journalSocket[] = "/run/systemd/journal/socket";

} // namespace

void JournalSink::record(const RecordEntry &entry)
{
    QString error;
    if (m_outage.owesGap()) {
        const RecordEntry gap = makeRecordEntry(entry.time, QStringLiteral("gap"),
                                                m_outage.gapDetail(),
                                                {{"device", entry.field("device")}});
        if (!send(gap, &error))
            return m_outage.missed(error);
        m_outage.gapWritten();
    }
    if (!send(entry, &error))
        return m_outage.missed(error);
    m_outage.recovered();
}

bool JournalSink::send(const RecordEntry &entry, QString *error)
{
    // libsystemd drops an entry without a word when there is no journal at
    // all; the record must know it was lost.
    struct stat st
    {
    };
    if (::stat(journalSocket, &st) != 0) {
        *error = QLatin1String(journalSocket) + QStringLiteral(": ") + systemErrorText(errno);
        return false;
    }
    const QList<QByteArray> fields = journalFields(entry);
    std::vector<iovec> parts;
    parts.reserve(size_t(fields.size()));
    for (const QByteArray &field : fields)
        parts.push_back({const_cast<char *>(field.constData()), size_t(field.size())});
    const int result = sd_journal_sendv(parts.data(), int(parts.size()));
    if (result < 0) {
        *error = systemErrorText(-result);
        return false;
    }
    return true;
}
