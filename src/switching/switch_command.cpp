/*
 * Turns a SwitchCommand into the device's bytes through DeviceMessages, and into the "switch N
 * ON/OFF" text for remote callers.
 */
#include "switching/switch_command.h"

#include "device_link/device_messages.h"

QByteArray SwitchCommand::message() const
{
    return DeviceMessages::command(channel, on);
}

QString SwitchCommand::asked() const
{
    return QStringLiteral("switch %1 %2").arg(channel).arg(on ? QStringLiteral("ON")
                                                              : QStringLiteral("OFF"));
}
