#pragma once

// The plant bridge is a module of its own, loaded only when a broker is set:
// a panel without one never maps libmosquitto and the TLS libraries it
// brings. These are its entry points, looked up by name. Only plain
// data and abstract interfaces cross: the module reaches the program's
// objects through their virtual functions alone, never through a copy of
// the program's code built into it.

#include <QList>
#include <QString>

class PanelControl;
class PlantRecord;
struct PlantSettings;

// One line of --check: what was looked at, and what is wrong with it and
// what to do about it; an empty problem: ok.
struct PlantCheckLine
{
    QString what;
    QString problem;
    QString advice;
};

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

// Looks at the brokers the settings name, as --check does, adding a line
// for each check; none when no broker is set.
inline constexpr char checkSymbol[] = "relaypanel_plant_check";
using Check = void (*)(const PlantSettings *settings, const QString *hostName,
                       QList<PlantCheckLine> *lines);

} // namespace plant_module

