#include "plant/plant_config.h"

#include "common/on_off.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

QString keptToIdCharacters(QString text)
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_-]"));
    return text.replace(other, QStringLiteral("_"));
}

QString settingProblem(const PlantSetting &s, const QString &why)
{
    return QStringLiteral("%1=%2 (%3): %4").arg(s.name, s.value, s.origin, why);
}

} // namespace

QString defaultPanelId(const QString &hostName, const QString &device)
{
    const QString host = hostName.section(QLatin1Char('.'), 0, 0);
    const QString base = QFileInfo(device).fileName();
    QString id = keptToIdCharacters(host);
    if (!base.isEmpty())
        id += (id.isEmpty() ? QString() : QStringLiteral("-")) + keptToIdCharacters(base);
    return id.isEmpty() ? QStringLiteral("relaypanel") : id.left(64);
}

bool isValidPanelId(const QString &id)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return allowed.match(id).hasMatch();
}

std::optional<PlantConfig> checkPlantSettings(const PlantSettings &settings,
                                              const QString &hostName, QString *error)
{
    error->clear();
    const QString url = settings.broker.value;
    if (url.isEmpty())
        return std::nullopt;

    PlantConfig config;
    QString why;
    const std::optional<BrokerUrl> broker = parseBrokerUrl(url, &why);
    if (!broker) {
        *error = settingProblem(settings.broker, why);
        return std::nullopt;
    }
    config.broker = *broker;

    config.id = settings.id.value;
    if (config.id.isEmpty())
        config.id = defaultPanelId(hostName, settings.device);
    else if (!isValidPanelId(config.id)) {
        *error = settingProblem(settings.id, QStringLiteral("an id is 1 to 64 of A-Z a-z 0-9 _ -"));
        return std::nullopt;
    }

    config.caFile = settings.caFile.value;
    if (!config.caFile.isEmpty() && !config.broker.tls) {
        *error = settingProblem(settings.caFile, QStringLiteral("a CA goes only with mqtts://"));
        return std::nullopt;
    }

    config.passwordFile = settings.passwordFile.value;
    // A password over plain MQTT crosses the wire readable by anyone on it.
    if (!config.passwordFile.isEmpty() && !config.broker.tls && !config.broker.isLoopback()) {
        *error = settingProblem(settings.passwordFile,
                                QStringLiteral("a password goes only over mqtts:// to another "
                                               "host, never in the clear"));
        return std::nullopt;
    }

    const std::optional<bool> discovery = parseOnOff(settings.discovery.value);
    if (!discovery) {
        *error = settingProblem(settings.discovery, QStringLiteral("it is on or off"));
        return std::nullopt;
    }
    config.discovery = *discovery;
    config.remote = settings.remote;
    config.remotePerSecond = settings.remotePerSecond;
    return config;
}
