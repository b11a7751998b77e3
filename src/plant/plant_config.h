#pragma once

#include "plant/broker_url.h"
#include "plant/plant_settings.h"

#include <QString>

#include <optional>

// The bridge's settings, checked: which broker, under which name, trusting
// which CA, with which password file, whether Home Assistant is told, and
// the rules for remote callers (the panel's, checked by the program).
struct PlantConfig
{
    BrokerUrl broker;
    QString id;
    QString caFile; // empty: the system's CAs
    QString passwordFile; // empty: no password
    bool discovery = true;
    bool remote = true;
    std::optional<int> remotePerSecond;

    // The broker's user: the URL's, else the panel's id (so that an ACL
    // pattern on %u gives each panel its own topics).
    QString user() const { return broker.user.isEmpty() ? id : broker.user; }
};

// The name a panel has on the broker when none is set: the host name (to its
// first dot) and the device's base name, each kept to [A-Za-z0-9_-]:
// "bench3-ttyUSB0".
QString defaultPanelId(const QString &hostName, const QString &device);

// Whether id may stand as one level of a topic: [A-Za-z0-9_-], 1 to 64.
bool isValidPanelId(const QString &id);

// The bridge's config from its settings, each checked: nullopt when no broker
// is set (*error empty) or a setting is unusable
// (*error says which and why, naming where it came from).
std::optional<PlantConfig> checkPlantSettings(const PlantSettings &settings,
                                              const QString &hostName, QString *error);
