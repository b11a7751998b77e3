#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Home Assistant MQTT discovery: the retained configs that make channels 11
// and 10 and the port switches, and channel 12 a binary sensor, of one
// device.
struct DiscoveryConfig
{
    QString topic; // homeassistant/<component>/<id>_<object>/config
    QByteArray json;
};

QList<DiscoveryConfig> discoveryConfigs(const QString &id, const QString &version);
