#pragma once

#include "common/check_line.h"

#include <QList>
#include <QString>

// What stands between this user and the device at path, for relaypanel
// --check: that it is there (and where a link such as a /dev/serial/by-id
// name leads), that it is a terminal with hardware behind it, that this
// user may open it, that no other program holds it, and that no service of
// the system takes it (port_claimants.h).
//
// All of it is looked at without opening the device: on real hardware an
// open raises DTR and RTS, which resets many boards, and a holder would see
// its line touched. So nothing is written, no lock file is made, and a
// program that holds the device is left alone. What only an open could tell
// (a program that opened it with TIOCEXCL and no lock) is not told.
QList<CheckLine> diagnosePort(const QString &path);
