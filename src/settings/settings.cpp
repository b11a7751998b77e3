#include "settings.h"

const std::array<SettingSpec, size_t(SettingKey::Count)> &settingSpecs()
{
    static const std::array<SettingSpec, size_t(SettingKey::Count)> specs{{
        {SettingKey::Port, "port", "port", "DEVICE", nullptr, "RELAYPANEL_COM3", "/dev/ttyS2",
         "Use DEVICE as COM3, before RELAYPANEL_COM3 and the config files.", nullptr},
        {SettingKey::Log, "log", "log", "FILE", nullptr, nullptr, "",
         "Append a line to FILE for every grab, release, command, report and exit.", nullptr},
        {SettingKey::Bus, "bus", "no-bus", nullptr, "off", nullptr, "on",
         "Keep the D-Bus interface off, as bus=off in a config file does.", "on|off"},
    }};
    return specs;
}

const SettingSpec &settingSpec(SettingKey key)
{
    return settingSpecs()[size_t(key)];
}

QString Settings::describe() const
{
    QString text;
    for (const SettingSpec &spec : settingSpecs()) {
        const Setting &setting = (*this)[spec.key];
        text += QStringLiteral("%1=%2\t%3\n")
                    .arg(QLatin1String(spec.name), setting.value, setting.origin);
    }
    return text;
}
