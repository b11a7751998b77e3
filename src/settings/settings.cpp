/*
 * Holds the table of every setting's names, option, environment variable, default, help text and
 * accepted values, and the checks and texts built on that table. The table is indexed by
 * SettingKey, so its rows must stay in the enum's order. settingValueProblem applies a
 * definition's choices, then its range, then its own check. describe(),
 * UnreadableSetting::describe() and shownValue print values only with broker passwords removed.
 */
#include "settings/settings.h"

#include "common/broker_url.h"

namespace {

QString brokerListProblem(const QString &value)
{
    QString problem;
    // Only the problem text is used; the parsed list is discarded, and an empty text means the
    // list reads.
    parseBrokerList(value, &problem);
    return problem;
}

} // namespace

const std::array<SettingDefinition, size_t(SettingKey::Count)> &settingDefinitions()
{
    // Built once, on the first call. A row that stops after choices leaves the later fields at
    // their member defaults: Port has no range, does not stop when unreadable, and has no extra
    // check. Mqtt's trailing "0, 0, true, true, &brokerListProblem" means no range, stops the
    // panel, is a list, and is checked by brokerListProblem.
    static const std::array<SettingDefinition, size_t(SettingKey::Count)> definitions{{
        {SettingKey::Port, "port", "port", "DEVICE", nullptr, "RELAYPANEL_COM3", "/dev/ttyS2",
         "Use DEVICE as COM3, before RELAYPANEL_COM3 and the config files.", nullptr},
        {SettingKey::Log, "log", "log", "FILE", nullptr, nullptr, "",
         "Append a line to FILE for every grab, release, command, report and exit; "
         "\"journal\" sends them to systemd's journal instead.",
         nullptr},
        {SettingKey::Bus, "bus", "no-bus", nullptr, "off", nullptr, "on",
         "Keep the D-Bus interface off, as bus=off in a config file does.", "on|off"},
        {SettingKey::Mqtt, "mqtt", "mqtt", "URL[,URL...]", nullptr, nullptr, "",
         "Join the plant's MQTT broker at URL: mqtt://host[:port] or "
         "mqtts://[user@]host[:port]; with several, the first that answers, the next when it "
         "goes.",
         nullptr, 0, 0, true, true, &brokerListProblem},
        {SettingKey::MqttId, "mqtt_id", "mqtt-id", "ID", nullptr, nullptr, "",
         "Name the panel ID on the broker (default: host name and device, e.g. "
         "bench3-ttyUSB0).",
         nullptr},
        {SettingKey::MqttCa, "mqtt_ca", "mqtt-ca", "FILE", nullptr, nullptr, "",
         "Trust the broker's certificate only when FILE's CA signed it (default: the "
         "system's CAs).",
         nullptr},
        {SettingKey::MqttPasswordFile, "mqtt_password_file", "mqtt-password-file", "FILE", nullptr,
         nullptr, "", "Read the broker password from FILE, which only its owner may read.",
         nullptr},
        {SettingKey::MqttDiscovery, "mqtt_discovery", "mqtt-discovery", "on|off", nullptr, nullptr,
         "on", "Announce the panel to Home Assistant (MQTT discovery).", "on|off"},
        {SettingKey::MqttProtocol, "mqtt_protocol", "mqtt-protocol", "auto|5|3.1.1", nullptr,
         nullptr, "auto",
         "Speak MQTT 5, or 3.1.1 (auto: 5, and 3.1.1 with a broker that refuses 5).",
         "auto|5|3.1.1"},
        {SettingKey::Headless, "headless", "headless", nullptr, "on", nullptr, "off",
         "Run without a window, as a service does: errors go to stderr and the record, and a "
         "refused first grab or a lost device ends the panel with status 1.",
         "on|off"},
        {SettingKey::Remote, "remote", "remote", "on|off", nullptr, nullptr, "on",
         "\"off\" lets only the window switch: the bus and the broker are refused.", "on|off", 0, 0,
         true},
        {SettingKey::InterlockMs, "interlock_ms", "interlock-ms", "N", nullptr, nullptr, "",
         "Never have channels 11 and 10 on together: switch one on no sooner than N ms "
         "(0 to 10000) after the other's OFF (default: no interlock).",
         nullptr, 0, 10000, true},
        {SettingKey::GrabState, "grab_state", "grab-state", "off|leave", nullptr, nullptr, "leave",
         "\"off\" switches channels 11 and 10 off right after every grab.", "off|leave", 0, 0, true},
        {SettingKey::ReleaseState, "release_state", "release-state", "off|leave", nullptr, nullptr,
         "leave", "\"off\" switches channels 11 and 10 off right before every release.",
         "off|leave", 0, 0, true},
        {SettingKey::RemotePerSecond, "remote_per_second", "remote-per-second", "N", nullptr,
         nullptr, "",
         "Refuse bus and broker commands beyond N (1 to 10000) a channel in any one second "
         "(default: no limit).",
         nullptr, 1, 10000, true},
    }};
    return definitions;
}

const SettingDefinition &settingDefinition(SettingKey key)
{
    // Nothing checks the index: key must be a real setting, never Count.
    return settingDefinitions()[size_t(key)];
}

QString settingValueProblem(const SettingDefinition &definition, const QString &value)
{
    // Choices match exactly and are case-sensitive. For example, "On" against "on|off" gives "'On'
    // is none of on, off".
    if (definition.choices) {
        const QString choices = QString::fromLatin1(definition.choices);
        if (!choices.split(QLatin1Char('|')).contains(value))
            return QStringLiteral("'%1' is none of %2")
                .arg(value, QString(choices).replace(QLatin1Char('|'), QLatin1String(", ")));
    }
    // A range applies only when maximum is above 0. For interlock_ms, "5O" fails toInt and "20000"
    // is out of range, and both give "not a whole number from 0 to 10000".
    if (definition.maximum > 0) {
        bool isNumber = false;
        const int number = value.toInt(&isNumber);
        if (!isNumber || number < definition.minimum || number > definition.maximum)
            return QStringLiteral("'%1' is not a whole number from %2 to %3")
                .arg(value)
                .arg(definition.minimum)
                .arg(definition.maximum);
    }
    // Reached only when the earlier checks pass; whatever this check returns, empty or not, is the
    // result.
    if (definition.problemOf)
        return definition.problemOf(value);
    return QString();
}

QString Settings::describe() const
{
    QString text;
    for (const SettingDefinition &definition : settingDefinitions()) {
        const Setting &setting = (*this)[definition.key];
        // A tab separates value and origin, for example "port=/dev/ttyS2<TAB>default"; an unset
        // setting ends with an empty origin.
        text += QStringLiteral("%1=%2\t%3\n")
                    .arg(QLatin1String(definition.name), shownValue(definition.key, setting.value),
                         setting.origin());
    }
    return text;
}

QString UnreadableSetting::describe() const
{
    // Only Mqtt is called the broker list; every other key is called a safety rule.
    const QString stops = key == SettingKey::Mqtt
                              ? QStringLiteral("a broker list that cannot be read stops the panel")
                              : QStringLiteral("a safety rule that cannot be read stops the panel");
    return QStringLiteral("%1: %2=%3: %4; %5")
        .arg(where, QLatin1String(settingDefinition(key).name), shownValue(key, value), problem,
             stops);
}

QString shownValue(SettingKey key, const QString &value)
{
    // The bridge refuses a password in its URL; it is not shown either.
    return key == SettingKey::Mqtt ? brokerListWithoutPasswords(value) : value;
}

QString Setting::origin() const
{
    switch (source) {
    case Source::Unset:
        // Unset falls through to the empty string below, as would any value outside the enum.
        break;
    case Source::CommandLine:
        return QStringLiteral("command line");
    case Source::Environment:
        return QStringLiteral("environment ") + where;
    case Source::File:
        return QStringLiteral("file ") + where;
    case Source::Default:
        return QStringLiteral("default");
    }
    return QString();
}
