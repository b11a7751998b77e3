#pragma once

#include <QString>

#include <optional>

// A switch setting's value: "on" is true, "off" false, anything else none.
inline std::optional<bool> parseOnOff(const QString &value)
{
    if (value == QLatin1String("on"))
        return true;
    if (value == QLatin1String("off"))
        return false;
    return std::nullopt;
}
