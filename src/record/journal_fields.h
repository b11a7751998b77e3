#pragma once

#include "record/record_entry.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

// The record's entries as journal entries, with the fields journalctl
// filters on: each kind of event has a MESSAGE_ID of its own, explained in
// the catalog (packaging/relaypanel.catalog), so that `journalctl
// MESSAGE_ID=…` finds every send of every panel, and `journalctl -x` says
// what an entry means.
struct JournalEventKind
{
    const char *event; // the record's event word
    const char *messageId; // 32 hex digits, fixed for good
    int priority; // syslog's: 6 info, 4 warning
};

// Every event word of the record.
const std::array<JournalEventKind, 19> &journalEventKinds();
// An event word the table does not know (a newer panel's) still gets an id.
inline constexpr JournalEventKind journalOtherEvent{nullptr, "d4d5656da84f4a879661c5d6f8806f36", 6};

const JournalEventKind &journalEventKind(const QString &event);

// The entry's fields as "NAME=value", MESSAGE first: MESSAGE (the line
// without its timestamp), PRIORITY, MESSAGE_ID, SYSLOG_IDENTIFIER,
// RELAYPANEL_EVENT, then RELAYPANEL_<NAME> for each of the entry's fields
// ("device" becomes RELAYPANEL_DEVICE).
QList<QByteArray> journalFields(const RecordEntry &entry);
