#pragma once

#include "device_link/port_failure.h"

#include <QString>

// Holds a device with an exclusive flock(2), through a descriptor of its own
// taken before the serial module touches the line. flock is what picocom and
// tio take and check; it sits on the device itself whatever name opened it,
// and binds root like anyone else (the serial module's lock file is named
// after the name given, and its TIOCEXCL does not stop root).
class DeviceLock
{
public:
    DeviceLock() = default;
    ~DeviceLock();
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;

    // Opens path for reading and writing, as the port will be, and locks it
    // without waiting. On failure nothing is held and why says what the
    // system answered.
    bool acquire(const QString &path, PortFailure *why);
    void release();

private:
    int m_fd = -1;
};
