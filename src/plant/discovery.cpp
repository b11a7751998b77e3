#include "plant/discovery.h"

#include "plant/plant_topics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QList<DiscoveryConfig> discoveryConfigs(const QString &id, const QString &version)
{
    const plant::Topics topics(id);
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{QStringLiteral("relaypanel_") + id}},
        {QStringLiteral("name"), QStringLiteral("relaypanel ") + id},
        {QStringLiteral("model"), QStringLiteral("relaypanel")},
        {QStringLiteral("sw_version"), version},
    };
    const auto entity = [&](unsigned channel, bool isSwitch) {
        QJsonObject config{
            {QStringLiteral("unique_id"), QStringLiteral("%1_%2").arg(id).arg(channel)},
            {QStringLiteral("name"), QStringLiteral("Channel %1").arg(channel)},
            {QStringLiteral("state_topic"), topics.channel(channel)},
            {QStringLiteral("availability_topic"), topics.availability()},
            {QStringLiteral("payload_available"), QString::fromLatin1(plant::online)},
            {QStringLiteral("payload_not_available"), QString::fromLatin1(plant::offline)},
            {QStringLiteral("payload_on"), QString::fromLatin1(plant::on)},
            {QStringLiteral("payload_off"), QString::fromLatin1(plant::off)},
            {QStringLiteral("device"), device},
        };
        if (isSwitch) {
            config.insert(QStringLiteral("command_topic"), topics.command(channel));
            // The panel ignores retained commands; Home Assistant must not send them.
            config.insert(QStringLiteral("retain"), false);
        }
        const QString component = isSwitch ? QStringLiteral("switch")
                                           : QStringLiteral("binary_sensor");
        return DiscoveryConfig{
            QStringLiteral("homeassistant/%1/%2_%3/config").arg(component, id).arg(channel),
            QJsonDocument(config).toJson(QJsonDocument::Compact)};
    };
    return {entity(11, true), entity(10, true), entity(12, false)};
}
