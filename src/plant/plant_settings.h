#pragma once

#include <QString>

#include <optional>

// The credential a service's unit hands the panel with
// LoadCredential=mqtt-password:FILE.
inline constexpr char mqttPasswordCredential[] = "mqtt-password";

// One of the bridge's settings as the program resolved it: its name, its
// value and where it came from ("mqtt_id", "bench3", "command line").
struct PlantSetting
{
    QString name;
    QString value;
    QString origin;
};

// The bridge's settings as plain values, filled by the program: the module
// that holds the bridge has no settings code of its own.
struct PlantSettings
{
    PlantSetting broker; // mqtt: one URL, or several by commas
    PlantSetting id; // mqtt_id
    PlantSetting caFile; // mqtt_ca
    PlantSetting passwordFile; // mqtt_password_file
    PlantSetting discovery; // mqtt_discovery
    QString device; // COM3's device, for the default id
    // The rules for remote callers, as the panel's switchboard has them. The
    // bridge applies them too, on its network thread, so that what they
    // refuse never reaches the panel's thread.
    bool remote = true; // remote=off: false
    std::optional<int> remotePerSecond; // remote_per_second; none: no limit
    PlantSetting protocol{QStringLiteral("mqtt_protocol"), QStringLiteral("auto"),
                          QStringLiteral("default")};
    // Where the service manager put the service's credentials
    // ($CREDENTIALS_DIRECTORY); empty: none.
    QString credentialsDirectory;
};
