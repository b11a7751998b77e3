#pragma once

#include <QString>

// Maps a Windows-style device name onto the host's device path:
// "\\.\COMn" (any case) is /dev/ttyS{n-1}; RELAYPANEL_COM3, when set,
// names the device for COM3. Anything else is taken as a path.
QString hostPortName(const QString &portName);
