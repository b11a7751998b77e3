#pragma once

// The plant bridge is a module of its own, loaded only when a broker is set:
// a panel without one never maps libmosquitto and the TLS libraries it
// brings. These are its two entry points, looked up by name. Only plain
// data and abstract interfaces cross: the module reaches the program's
// objects through their virtual functions alone, never through a copy of
// the program's code built into it.

class PanelControl;
class PlantRecord;
struct PlantSettings;

namespace plant_module {

// The module's file, found beside the program or in the library folder.
inline constexpr char fileName[] = "relaypanel-plant.so";

// Starts the bridge the settings ask for (as startPlantBridge does); null
// when there is none, having said why on stderr.
inline constexpr char startSymbol[] = "relaypanel_plant_start";
using Start = void *(*)(const PlantSettings *settings, PanelControl *panel, PlantRecord *record);

// Says "offline" to the broker, waits a little for it to be taken, and
// ends the bridge that start returned.
inline constexpr char finishSymbol[] = "relaypanel_plant_finish";
using Finish = void (*)(void *bridge);

} // namespace plant_module
