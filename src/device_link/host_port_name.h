#pragma once

#include <QString>

// Maps a Windows-style device name onto the host's device path:
// "\\.\COMn" (any case) is /dev/ttyS{n-1}, except that COM3, the panel's
// port, is com3Device when one is given. Anything else is taken as a path.
QString hostPortName(const QString &portName, const QString &com3Device = {});
