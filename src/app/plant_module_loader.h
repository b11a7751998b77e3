#pragma once

#include "plant/plant_settings.h"

#include <QLibrary>

class PanelControl;
class Settings;
class SwitchingRecord;

// The bridge's settings as plain values, from the program's: the module has
// no settings code. Its remote rules are the switchboard's, read the same
// way.
PlantSettings plantSettings(const Settings &settings);

// The plant bridge, loaded from its module only when the settings name a
// broker. Without the module the panel runs on without a bridge and says so.
class PlantModuleLoader
{
public:
    // Before the record's first line: when a bridge is to come, the record
    // holds its lines for it (the start, the first grab). record outlives
    // this object.
    PlantModuleLoader(const Settings &settings, SwitchingRecord &record);
    ~PlantModuleLoader();
    PlantModuleLoader(const PlantModuleLoader &) = delete;
    PlantModuleLoader &operator=(const PlantModuleLoader &) = delete;

    // panel outlives the bridge: finish() comes before it goes.
    void start(PanelControl &panel);
    // Says "offline" to the broker and ends the bridge; for a clean exit.
    void finish();

private:
    PlantSettings m_settings;
    SwitchingRecord &m_record;
    QLibrary m_library;
    void *m_bridge = nullptr;
};
