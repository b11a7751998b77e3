#pragma once

#include "common/check_line.h"

#include <QList>

class Settings;

// What the service needs besides what every panel needs, for relaypanel
// --check --headless: the unit relaypanel@.service that runs it for the
// port, the program its ExecStart= starts, what `systemd-analyze verify`
// says of it, and whether the user the unit runs as may open the device.
// (The credential it is handed is the broker's password: the broker's lines
// look at it.)
QList<CheckLine> serviceCheckLines(const Settings &settings);
