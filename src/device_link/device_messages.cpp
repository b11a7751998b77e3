#include "device_link/device_messages.h"

StatusReport recognizeStatusReport(const QString &line)
{
    if (line == QLatin1String(DeviceMessages::Channel12OffReport))
        return StatusReport::Channel12Off;
    if (line == QLatin1String(DeviceMessages::Channel12OnReport))
        return StatusReport::Channel12On;
    return StatusReport::None;
}
