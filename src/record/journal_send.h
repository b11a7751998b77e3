#pragma once

#include "record/record_entry.h"

#include <QString>

// One record entry to systemd's journal through libsystemd
// (sd_journal_sendv), and whether the journal got it: false with the reason
// when it did not, or may not have.
//
// libsystemd addresses every entry to the socket's path afresh, and when
// nothing is there it returns success: to it, no journal is no error. A
// journald that starts anew unlinks the old socket and binds a new one, so
// the path is missing for a moment, and an entry sent then would be gone
// without a word. So the socket file is looked at right before and right
// after the send: missing or another file afterwards, the entry may have
// reached no journal and counts as missed. One that did arrive is then
// counted as well; a gap may count too many that way, never too few.
bool sendToJournal(const RecordEntry &entry, QString *error);

// Where journald listens for native entries, and where libsystemd sends them.
inline constexpr char journalSocketPath[] = "/run/systemd/journal/socket";
