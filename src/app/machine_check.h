#pragma once

#include "common/check_line.h"

#include <QList>

class Settings;

// relaypanel --check: what stands between this machine and a working panel,
// for the settings a run would have. One line per check, in the order an
// operator mends them: the settings and the port, the device and who else
// takes it, the record, the session bus, the broker, and with headless=on
// what the service needs. Looks without touching: the device is not opened,
// no lock file is made, nothing is written anywhere.
QList<CheckLine> machineCheckLines(const Settings &settings);

// The lines and a summary, a line each, in *report; the exit status: 0 when
// nothing is wrong, 1 when something is. A check that cannot be made here is
// no problem.
int runMachineCheck(const Settings &settings, QString *report);
