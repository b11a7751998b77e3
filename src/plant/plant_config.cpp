/*
 * Turns the program's resolved bridge settings into a PlantConfig, checking them in turn and
 * stopping at the first unusable one with a message naming the setting, its value and its origin.
 * defaultPanelId and isValidPanelId make and check the panel's id, which stands as one topic
 * level.
 */
#include "plant/plant_config.h"

#include "common/on_off.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

QString keptToIdCharacters(QString text)
{
    // Each character outside A-Z a-z 0-9 _ - becomes one underscore, so "a.b c" gives "a_b_c"; the
    // length never changes.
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
    // With hostName "bench3.lab" and device "/dev/ttyUSB0", host is "bench3" and base "ttyUSB0",
    // giving "bench3-ttyUSB0"; with no host the dash is left out.
    QString id = keptToIdCharacters(host);
    if (!base.isEmpty())
        id += (id.isEmpty() ? QString() : QStringLiteral("-")) + keptToIdCharacters(base);
    // Cut to 64 characters, a non-empty result always passes isValidPanelId; with both parts empty
    // the fixed name stands instead.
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
    // Cleared first, so that nullopt with an empty error means only that no broker is set.
    error->clear();
    const QString url = settings.broker.value;
    if (url.isEmpty())
        return std::nullopt;

    PlantConfig config;
    QString why;
    config.brokers = parseBrokerList(url, &why);
    // The message shows the URL with its passwords taken out, so an error line never carries one.
    if (config.brokers.isEmpty()) {
        *error = settingProblem({settings.broker.name, brokerListWithoutPasswords(url),
                                 settings.broker.origin},
                                why);
        return std::nullopt;
    }
    const std::optional<MqttProtocol> protocol = parseMqttProtocol(settings.protocol.value);
    if (!protocol) {
        *error = settingProblem(settings.protocol, QStringLiteral("it is auto, 5 or 3.1.1"));
        return std::nullopt;
    }
    config.protocol = *protocol;
    // TLS is judged by the first broker alone; the CA and password checks below rest on it.
    const bool tls = config.brokers.constFirst().tls;

    config.id = settings.id.value;
    if (config.id.isEmpty())
        config.id = defaultPanelId(hostName, settings.device);
    else if (!isValidPanelId(config.id)) {
        *error = settingProblem(settings.id, QStringLiteral("an id is 1 to 64 of A-Z a-z 0-9 _ -"));
        return std::nullopt;
    }

    config.caFile = settings.caFile.value;
    if (!config.caFile.isEmpty() && !tls) {
        *error = settingProblem(settings.caFile, QStringLiteral("a CA goes only with mqtts://"));
        return std::nullopt;
    }

    config.passwordFile = settings.passwordFile.value;
    config.passwordSource = QStringLiteral("the password file");
    // A password over plain MQTT crosses the wire readable by anyone on it.
    const bool allOnThisMachine = std::all_of(config.brokers.cbegin(), config.brokers.cend(),
                                              [](const BrokerUrl &b) { return b.isLoopback(); });
    // Plain MQTT with a password is allowed only when every broker is a loopback address.
    if (!config.passwordFile.isEmpty() && !tls && !allOnThisMachine) {
        *error = settingProblem(settings.passwordFile,
                                QStringLiteral("a password goes only over mqtts:// to another "
                                               "host, never in the clear"));
        return std::nullopt;
    }
    // A service's password: the credential its unit loads, read only by it.
    // Only a URL with a user asks for one (and a user goes only with TLS).
    if (config.passwordFile.isEmpty() && !config.brokers.constFirst().user.isEmpty()
        && !settings.credentialsDirectory.isEmpty()) {
        const QString credential = QDir(settings.credentialsDirectory)
                                       .filePath(QLatin1String(mqttPasswordCredential));
        // A missing credential file is no error: the bridge then connects with no password.
        if (QFileInfo::exists(credential)) {
            config.passwordFile = credential;
            config.passwordSource = QStringLiteral("the credential");
        }
    }

    const std::optional<bool> discovery = parseOnOff(settings.discovery.value);
    if (!discovery) {
        *error = settingProblem(settings.discovery, QStringLiteral("it is on or off"));
        return std::nullopt;
    }
    config.discovery = *discovery;
    // The remote rules are copied unchecked, as the program has checked them already.
    config.remote = settings.remote;
    config.remotePerSecond = settings.remotePerSecond;
    return config;
}
