#pragma once

#include "common/check_line.h"

#include <QString>

// Whether the record can be written where the settings send it, for
// relaypanel --check. Nothing is made or written: a file that is not there
// yet stays so.

// A file the record appends to: there and writable by this user, or not
// there and its folder lets this user make it.
CheckLine checkRecordFile(const QString &path);

// systemd's journal: its socket is there, and this user may send to it.
CheckLine checkJournal();
