/*
 * Builds a RecordEntry, leaving the text to record_text, and looks up its named fields.
 */
#include "record/record_entry.h"

#include "record/record_text.h"

QString RecordEntry::field(const QByteArray &name) const
{
    // If a name repeats, the first value wins. A missing name gives an empty string.
    for (const RecordField &f : fields) {
        if (f.name == name)
            return f.value;
    }
    return {};
}

RecordEntry makeRecordEntry(const QDateTime &when, const QString &event, const QString &detail,
                            QList<RecordField> fields)
{
    return RecordEntry{when, event, recordMessage(event, detail), recordLine(when, event, detail),
                       std::move(fields)};
}
