#pragma once

#include <QString>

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
    PlantSetting broker; // mqtt
    PlantSetting id; // mqtt_id
    PlantSetting caFile; // mqtt_ca
    PlantSetting passwordFile; // mqtt_password_file
    PlantSetting discovery; // mqtt_discovery
    QString device; // COM3's device, for the default id
};
