/*
 * Builds the Home Assistant MQTT discovery messages for one plant: channels 11 and 10 and the port
 * as switches, and channel 12 as a binary sensor. Each entity becomes a compact JSON config
 * together with its topic. All four share one device object, the plant's availability topic with
 * the online and offline payloads, and topics from plant::Topics, so they match what the bridge
 * publishes. An entity is a switch exactly when its command topic is set.
 */
#include "plant/discovery.h"

#include "plant/plant_topics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// One of the device's entities as Home Assistant sees it.
struct Entity
{
    QString object; // <id>_<object>: 11, 10, 12, port
    QString name;
    QString stateTopic;
    QString commandTopic; // empty: a binary sensor, not a switch
    QByteArray payloadOn, payloadOff;
    QByteArray stateOn, stateOff; // empty: the payloads
};

QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

} // namespace

QList<DiscoveryConfig> discoveryConfigs(const QString &id, const QString &version)
{
    const plant::Topics topics(id);
    // The identifier relaypanel_<id> groups all four entities under one device in Home Assistant.
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{QStringLiteral("relaypanel_") + id}},
        {QStringLiteral("name"), QStringLiteral("relaypanel ") + id},
        {QStringLiteral("model"), QStringLiteral("relaypanel")},
        {QStringLiteral("sw_version"), version},
    };
    const auto channelEntity = [&](unsigned channel, bool isSwitch) {
        // Channel entities leave state_on and state_off empty, so their payload_on and payload_off
        // serve for the state topic as well.
        return Entity{QString::number(channel),
                      QStringLiteral("Channel %1").arg(channel),
                      topics.channel(channel),
                      isSwitch ? topics.command(channel) : QString(),
                      plant::on,
                      plant::off,
                      {},
                      {}};
    };
    const QList<Entity> entities{
        channelEntity(11, true),
        channelEntity(10, true),
        channelEntity(12, false),
        {QStringLiteral("port"), QStringLiteral("Port"), topics.port(), topics.portCommand(),
         plant::grab, plant::release, plant::portOpen, plant::portReleased},
    };

    QList<DiscoveryConfig> configs;
    for (const Entity &e : entities) {
        // For id lab this gives lab_11 or lab_port; it is used both as unique_id and in the config
        // topic, e.g. homeassistant/switch/lab_port/config.
        const QString uniqueId = id + QLatin1Char('_') + e.object;
        QJsonObject config{
            {QStringLiteral("unique_id"), uniqueId},
            {QStringLiteral("name"), e.name},
            {QStringLiteral("state_topic"), e.stateTopic},
            {QStringLiteral("availability_topic"), topics.availability()},
            {QStringLiteral("payload_available"), latin1(plant::online)},
            {QStringLiteral("payload_not_available"), latin1(plant::offline)},
            {QStringLiteral("payload_on"), latin1(e.payloadOn)},
            {QStringLiteral("payload_off"), latin1(e.payloadOff)},
            {QStringLiteral("device"), device},
        };
        if (!e.stateOn.isEmpty()) {
            config.insert(QStringLiteral("state_on"), latin1(e.stateOn));
            config.insert(QStringLiteral("state_off"), latin1(e.stateOff));
        }
        const bool isSwitch = !e.commandTopic.isEmpty();
        if (isSwitch) {
            config.insert(QStringLiteral("command_topic"), e.commandTopic);
            // The panel ignores retained commands; Home Assistant must not send them.
            config.insert(QStringLiteral("retain"), false);
        }
        const QString component = isSwitch ? QStringLiteral("switch")
                                           : QStringLiteral("binary_sensor");
        configs << DiscoveryConfig{
            QStringLiteral("homeassistant/%1/%2/config").arg(component, uniqueId),
            QJsonDocument(config).toJson(QJsonDocument::Compact)};
    }
    return configs;
}
