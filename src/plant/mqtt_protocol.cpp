/*
 * Converts the mqtt_protocol setting's text to MqttProtocol and names a spoken protocol for
 * messages; matching is exact, so "5.0" or "Auto" are rejected.
 */
#include "plant/mqtt_protocol.h"

std::optional<MqttProtocol> parseMqttProtocol(const QString &text)
{
    if (text == QLatin1String("auto"))
        return MqttProtocol::Auto;
    if (text == QLatin1String("5"))
        return MqttProtocol::V5;
    if (text == QLatin1String("3.1.1"))
        return MqttProtocol::V311;
    return std::nullopt;
}

QString mqttProtocolName(MqttProtocol spoken)
{
    return spoken == MqttProtocol::V311 ? QStringLiteral("MQTT 3.1.1") : QStringLiteral("MQTT 5");
}
