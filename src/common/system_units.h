#pragma once

#include <QString>

#include <optional>

// What systemd says of the machine's services, where systemd runs it.

// Whether systemd is the service manager here: it has made /run/systemd/system
// (sd_booted's test). In a container or a machine without it, no unit runs.
bool systemdRunsHere();

// `systemctl is-active UNIT`: "active", "inactive", "failed", ...; nullopt
// when systemd does not run here or systemctl cannot be asked.
std::optional<QString> unitActiveState(const QString &unit);
