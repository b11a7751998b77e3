#pragma once

#include "common/check_line.h"
#include "plant/plant_settings.h"

#include <QList>
#include <QString>

// The broker password the service manager hands the service as a
// credential (LoadCredential=mqtt-password:PATH puts it at
// $CREDENTIALS_DIRECTORY/mqtt-password), for --check --headless: when the
// broker's URL names a user and a credentials folder is set, the file is
// there and only its owner may read it. Nothing when no credential is
// named.
QList<CheckLine> credentialCheckLines(const PlantSettings &settings,
                                      const QString &credentialsDirectory);
