#pragma once

#include "common/check_line.h"

#include <QList>
#include <QString>

// The system's own programs that take serial ports by themselves, each a
// check line for the device at path: ModemManager, which probes new ports
// with AT commands; brltty, whose udev rules take some USB serial chips for
// braille displays; and a getty, which runs a login prompt on the port.
// deviceThere: the device exists, so what is behind it can be looked at.
QList<CheckLine> portClaimantLines(const QString &path, bool deviceThere);
