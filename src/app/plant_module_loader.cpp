#include "app/plant_module_loader.h"

#include "common/stderr_line.h"
#include "plant/plant_module.h"
#include "settings/settings.h"

#include <QCoreApplication>

#include <cstdio>
#include <utility>

namespace {

// Beside the program first (a build tree's module, never an installed one of
// another version), then where an install puts it, from the program's folder.
QStringList modulePaths()
{
    const QString bin = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString name = QLatin1String(plant_module::fileName);
    return {bin + name, bin + QStringLiteral(RELAYPANEL_MODULE_FROM_BIN "/") + name};
}

} // namespace

PlantModuleLoader::~PlantModuleLoader()
{
    finish();
}

void PlantModuleLoader::start(const Settings &settings, PanelControl &panel,
                              SwitchingRecord &record)
{
    if (settings[SettingKey::Mqtt].value.isEmpty())
        return;
    QString why;
    for (const QString &path : modulePaths()) {
        m_library.setFileName(path);
        if (m_library.load())
            break;
        why += QStringLiteral("\n  ") + m_library.errorString();
    }
    const auto start = reinterpret_cast<plant_module::Start>(
        m_library.isLoaded() ? m_library.resolve(plant_module::startSymbol) : nullptr);
    if (!start) {
        sayOnStderr(QStringLiteral("mqtt: no bridge: its module could not be loaded:") + why);
        return;
    }
    m_bridge = start(&settings, &panel, &record);
}

void PlantModuleLoader::finish()
{
    if (!m_bridge)
        return;
    const auto finish = reinterpret_cast<plant_module::Finish>(
        m_library.resolve(plant_module::finishSymbol));
    if (finish)
        finish(std::exchange(m_bridge, nullptr));
}
