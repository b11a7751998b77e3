#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// A value of an event beside its line, for the sinks that keep named fields
// (the journal): "device" on every entry; "command", "channel", "state" and
// "cause" on a send. Values are one line, escaped as the line is.
struct RecordField
{
    QByteArray name;
    QString value;
};

// One event of the record, formatted once for every sink.
struct RecordEntry
{
    QDateTime time;
    QString event; // "send", "mqtt connected", ...
    QString message; // "EVENT DETAIL": the line after its timestamp
    QByteArray line; // the whole line with its newline
    QList<RecordField> fields;

    // The field's value; empty when the entry has none of that name.
    QString field(const QByteArray &name) const;
};

RecordEntry makeRecordEntry(const QDateTime &when, const QString &event, const QString &detail,
                            QList<RecordField> fields = {});
