#pragma once

#include "common/check_line.h"
#include "plant/plant_settings.h"

#include <QList>

// The broker's lines of relaypanel --check, for settings that name one:
// that its name resolves, that it takes a connection, that its certificate
// is trusted, that it accepts the user and password, and which protocol it
// speaks. A client id of the check's own, nothing published, and a clean
// disconnect, so that the plant sees no panel come and go.
//
// The plant module does the looking (plant_module::checkSymbol), loaded as
// PlantModuleLoader loads it, so that a panel without a broker never maps
// libmosquitto. Its lines include the password: the password file, or the
// credential a service is handed.
QList<CheckLine> brokerCheckLines(const PlantSettings &settings);
