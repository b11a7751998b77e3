#include "switching/switch_command.h"

#include "device_link/device_messages.h"

unsigned SwitchCommand::channel() const
{
    if (message == DeviceMessages::Channel11On || message == DeviceMessages::Channel11Off)
        return 11;
    if (message == DeviceMessages::Channel10On || message == DeviceMessages::Channel10Off)
        return 10;
    return 0;
}

bool SwitchCommand::on() const
{
    return message == DeviceMessages::Channel11On || message == DeviceMessages::Channel10On;
}

QByteArray offCommand(unsigned channel)
{
    return channel == 11 ? DeviceMessages::Channel11Off : DeviceMessages::Channel10Off;
}
