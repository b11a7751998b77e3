/*
 * Turns resolved settings into SafetyRules. remote stays on when its value does not read as on or
 * off. interlockMs and remotePerSecond stay unset unless their values are whole numbers. Channels
 * are switched off at grab or release only for exactly "off".
 */
#include "settings/safety_settings.h"

#include "common/on_off.h"

namespace {

std::optional<int> number(const Setting &setting)
{
    bool ok = false;
    const int value = setting.value.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

SafetyRules safetyRules(const Settings &settings)
{
    SafetyRules rules;
    rules.remote = parseOnOff(settings[SettingKey::Remote].value).value_or(true);
    rules.interlockMs = number(settings[SettingKey::InterlockMs]);
    rules.offAtGrab = settings[SettingKey::GrabState].value == QLatin1String("off");
    rules.offAtRelease = settings[SettingKey::ReleaseState].value == QLatin1String("off");
    rules.remotePerSecond = number(settings[SettingKey::RemotePerSecond]);
    return rules;
}
