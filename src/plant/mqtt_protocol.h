#pragma once

#include <QString>

#include <optional>

// Which MQTT the bridge speaks: 5, whose subscription options keep the
// panel's own messages and live retained ones apart, or 3.1.1, which every
// broker speaks. auto: 5, and 3.1.1 with a broker that refuses 5.
enum class MqttProtocol { Auto, V5, V311 };

// "auto", "5" or "3.1.1"; nullopt for anything else.
std::optional<MqttProtocol> parseMqttProtocol(const QString &text);

// "MQTT 5" or "MQTT 3.1.1", as the record and stderr name a connection's.
QString mqttProtocolName(MqttProtocol spoken);
