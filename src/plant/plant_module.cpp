/*
 * Exposes the bridge to the program through plain C entry points. Start releases the bridge to the
 * program as a raw pointer, null when none starts; finish must be given that same pointer, and
 * ends and deletes it; check only appends lines.
 */
#include "plant/plant_module.h"

#include "plant/broker_probe.h"
#include "plant/plant_bridge.h"

#include <type_traits>

extern "C" Q_DECL_EXPORT void *relaypanel_plant_start(const PlantSettings *settings,
                                                      PanelControl *panel, PlantRecord *record)
{
    return startPlantBridge(*settings, *panel, *record).release();
}

extern "C" Q_DECL_EXPORT void relaypanel_plant_finish(void *bridge)
{
    auto *plant = static_cast<PlantBridge *>(bridge);
    plant->finish();
    // Deleted only after finish, so availability offline is sent while the link still exists.
    delete plant;
}

extern "C" Q_DECL_EXPORT void relaypanel_plant_check(const PlantSettings *settings,
                                                    const QString *hostName,
                                                    QList<PlantCheckLine> *lines)
{
    *lines += checkBrokers(*settings, *hostName);
}

// The program and the module agree on the entry points' types.
static_assert(std::is_same_v<decltype(&relaypanel_plant_start), plant_module::Start>);
static_assert(std::is_same_v<decltype(&relaypanel_plant_finish), plant_module::Finish>);
static_assert(std::is_same_v<decltype(&relaypanel_plant_check), plant_module::Check>);
