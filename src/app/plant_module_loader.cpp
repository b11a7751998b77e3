/*
 * Holds the plant bridge's module and the bridge it starts, with the settings converted once at
 * construction. At construction the record is told to hold its lines for a follower when a broker
 * is set. start loads the module and starts the bridge, and releases that hold if no bridge
 * results. finish, which the destructor also runs, hands the bridge back to the module once.
 */
#include "app/plant_module_loader.h"

#include "app/program_module.h"
#include "common/stderr_line.h"
#include "plant/plant_module.h"
#include "record/switching_record.h"
#include "settings/safety_settings.h"
#include "settings/settings.h"

#include <utility>

namespace {

// Each plant setting carries the setting's name, its value and where that value came from.
PlantSetting plantSetting(const Settings &settings, SettingKey key)
{
    const Setting &s = settings[key];
    return {QLatin1String(settingDefinition(key).name), s.value, s.origin()};
}

} // namespace

PlantSettings plantSettings(const Settings &settings)
{
    // The remote rules and the remote rate are taken from the resolved safety rules, not from raw
    // setting text.
    const SafetyRules rules = safetyRules(settings);
    return {plantSetting(settings, SettingKey::Mqtt),
            plantSetting(settings, SettingKey::MqttId),
            plantSetting(settings, SettingKey::MqttCa),
            plantSetting(settings, SettingKey::MqttPasswordFile),
            plantSetting(settings, SettingKey::MqttDiscovery),
            settings[SettingKey::Port].value,
            rules.remote,
            rules.remotePerSecond,
            plantSetting(settings, SettingKey::MqttProtocol),
            qEnvironmentVariable("CREDENTIALS_DIRECTORY")};
}

PlantModuleLoader::PlantModuleLoader(const Settings &settings, SwitchingRecord &record)
    : m_settings(plantSettings(settings)), m_record(record)
{
    m_record.holdLinesForFollower(!m_settings.broker.value.isEmpty());
}

PlantModuleLoader::~PlantModuleLoader()
{
    finish();
}

void PlantModuleLoader::start(PanelControl &panel)
{
    if (m_settings.broker.value.isEmpty())
        return;
    QString why;
    loadProgramModule(m_library, plant_module::fileName, &why);
    const auto start = reinterpret_cast<plant_module::Start>(
        m_library.isLoaded() ? m_library.resolve(plant_module::startSymbol) : nullptr);
    if (start)
        m_bridge = start(&m_settings, &panel, &m_record);
    else
        sayOnStderr(QStringLiteral("mqtt: no bridge: its module could not be loaded:") + why);
    // Nothing will take the lines held for the bridge.
    if (!m_bridge)
        m_record.holdLinesForFollower(false);
}

void PlantModuleLoader::finish()
{
    if (!m_bridge)
        return;
    const auto finish = reinterpret_cast<plant_module::Finish>(
        m_library.resolve(plant_module::finishSymbol));
    // std::exchange clears m_bridge before the call, so a second finish, such as the destructor's
    // after PanelSession's, does nothing.
    if (finish)
        finish(std::exchange(m_bridge, nullptr));
}
