#pragma once

#include "common/check_line.h"
#include "plant/plant_settings.h"

#include <QList>

// The broker password the service manager hands the service as a
// credential, for --check --headless: where the panel would take it (no
// password file set, the brokers' URL names a user, a credentials folder
// is set), the file there is one only its owner may read, as the panel
// requires. Nothing when no credential is in question.
QList<CheckLine> credentialCheckLines(const PlantSettings &settings);
