#include "device_link/device_messages.h"

// Recognizes a received line only when it equals one of the two report strings exactly, and builds
// the command for a channel and state.
StatusReport recognizeStatusReport(const QString &line)
{
    if (line == QLatin1String(DeviceMessages::Channel12OffReport))
        return StatusReport::Channel12Off;
    if (line == QLatin1String(DeviceMessages::Channel12OnReport))
        return StatusReport::Channel12On;
    return StatusReport::None;
}

QByteArray DeviceMessages::command(unsigned channel, bool on)
{
    // Any channel other than 11 gets channel 10's commands: command(12, true) gives Channel10On.
    if (channel == 11)
        return on ? Channel11On : Channel11Off;
    return on ? Channel10On : Channel10Off;
}
