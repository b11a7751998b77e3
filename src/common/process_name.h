#pragma once

#include <QString>

// The command name the kernel keeps for a process (/proc/PID/comm): "picocom".
// Empty when the process is gone, or lives in another pid namespace.
QString processName(qint64 pid);
