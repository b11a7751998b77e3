#pragma once

#include "common/check_line.h"

#include <QList>

class Settings;

// What the service needs besides what every panel needs, for relaypanel
// --check --headless: the unit relaypanel@.service that runs it for the
// port, the program its ExecStart= starts, what `systemd-analyze verify`
// says of it, whether the user the unit runs as may open the device, and
// the credential it is handed.
QList<CheckLine> serviceCheckLines(const Settings &settings);
