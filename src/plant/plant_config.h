#pragma once

#include "common/broker_url.h"
#include "plant/mqtt_protocol.h"
#include "plant/plant_settings.h"

#include <QList>
#include <QString>

#include <optional>

// The bridge's settings, checked: which brokers, in which protocol, under
// which name, trusting which CA, with which password, whether Home
// Assistant is told, and the rules for remote callers (the panel's, checked
// by the program).
struct PlantConfig
{
    QList<BrokerUrl> brokers; // in order; one scheme and one user
    MqttProtocol protocol = MqttProtocol::Auto;
    QString id;
    QString caFile; // empty: the system's CAs
    // The file the password is read from: mqtt_password_file, else the
    // service's credential when the URL names a user; empty: no password.
    QString passwordFile;
    // What that file is, for the messages: "the password file" or "the
    // credential".
    QString passwordSource;
    bool discovery = true;
    bool remote = true;
    std::optional<int> remotePerSecond;

    // The brokers' user: the URLs', else the panel's id (so that an ACL
    // pattern on %u gives each panel its own topics).
    QString user() const
    {
        const QString named = brokers.isEmpty() ? QString() : brokers.constFirst().user;
        return named.isEmpty() ? id : named;
    }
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
