#pragma once

#include <QLibrary>

class PanelControl;
class Settings;
class SwitchingRecord;

// The plant bridge, loaded from its module only when the settings name a
// broker. Without the module the panel runs on without a bridge and says so.
class PlantModuleLoader
{
public:
    PlantModuleLoader() = default;
    ~PlantModuleLoader();
    PlantModuleLoader(const PlantModuleLoader &) = delete;
    PlantModuleLoader &operator=(const PlantModuleLoader &) = delete;

    void start(const Settings &settings, PanelControl &panel, SwitchingRecord &record);
    // Says "offline" to the broker and ends the bridge; for a clean exit.
    void finish();

private:
    QLibrary m_library;
    void *m_bridge = nullptr;
};
