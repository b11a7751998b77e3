#pragma once

#include "plant/plant_module.h"
#include "plant/plant_settings.h"

#include <QList>
#include <QString>

// What --check says of the plant's brokers, each looked at as the bridge
// would meet it, without the bridge: the settings and the password, then
// for each broker its name, a connection (TLS, the login, the protocol it
// speaks) under a client id of the check's own, with no will, nothing
// published and nothing subscribed, closed at once. Nothing of the panel
// appears on the broker.
QList<PlantCheckLine> checkBrokers(const PlantSettings &settings, const QString &hostName);
