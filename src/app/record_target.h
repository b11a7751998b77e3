#pragma once

#include "record/journal_sink.h"
#include "record/record_file.h"

#include <QByteArray>
#include <QString>

struct Setting;

// Where the switching record goes, chosen once at start from the log
// setting: log=FILE appends to FILE, log=journal sends to systemd's journal,
// and with no log set anywhere a panel run as a service whose stderr is the
// journal (JOURNAL_STREAM names it) records there by itself. Otherwise
// there is no record. One target only, so nothing is written twice.
class RecordTarget
{
public:
    enum class Kind { None, File, Journal };

    // journalStream: the JOURNAL_STREAM the program was started with.
    RecordTarget(const Setting &log, const QByteArray &journalStream);

    Kind kind() const { return m_kind; }
    // The file, for Kind::File.
    const QString &path() const { return m_path; }

    // Opens the file when the record is one; false with the reason.
    bool open(QString *error);
    // Null when there is no record.
    RecordSink *sink();

private:
    Kind m_kind = Kind::None;
    QString m_path;
    RecordFile m_file;
    JournalSink m_journal;
};

// Whether JOURNAL_STREAM ("DEVICE:INODE" in decimal, as systemd sets it)
// names the file behind fd: the stream is only the journal while the
// service's stderr has not been redirected.
bool isJournalStream(const QByteArray &journalStream, int fd);
