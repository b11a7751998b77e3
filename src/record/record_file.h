#pragma once

#include "record/record_outage.h"
#include "record/record_sink.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <sys/types.h>

// The record on disk. Every line goes out in one write(2) on an O_APPEND
// descriptor the moment it is appended: nothing is buffered, so `tail -f`
// follows it live, a killed panel loses nothing it had recorded, and panels
// sharing a file never mix their lines. There is no fsync: a slow disk must
// not stall the event loop, so a power cut may cost the lines the kernel had
// not yet written out.
//
// A file moved away (logrotate's create) is reopened at its path on the next
// line; a file truncated in place (copytruncate) is simply appended to.
//
// When writing fails (disk full, I/O error) the lines are counted, one line
// goes to stderr for the episode, and the first line that can be written
// again is preceded by "gap N events not recorded (REASON)". A line the disk
// cut short is finished first, so every line of the file parses.
class RecordFile : public RecordSink
{
public:
    RecordFile() = default;
    ~RecordFile() override;
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    // False with the reason when the file cannot be opened for appending.
    bool open(const QString &path, QString *error);
    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    void record(const RecordEntry &entry) override;

private:
    void append(const QDateTime &when, const QByteArray &line);
    bool reopenIfMoved(QString *error);
    // One write(2): how many bytes went out, or 0 or less with the reason.
    ssize_t writeOnce(const QByteArray &bytes, QString *error);
    // A new line in one write(2); false with the reason unless all of it
    // went out. What did not fit of a line begun is kept in m_unfinished.
    bool writeLine(const QByteArray &line, QString *error);
    // Writes what m_unfinished holds, keeping what still does not fit; true
    // once nothing is owed.
    bool finishLine(QString *error);

    int m_fd = -1;
    QString m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    QByteArray m_unfinished; // the rest of a line the disk cut short
    RecordOutage m_outage;
};
