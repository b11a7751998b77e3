#pragma once

#include <QList>
#include <QString>

#include <array>

// The program's settings, each with where its value came from. Resolved from
// the command line, the environment and the config files by SettingsResolver;
// the program resolves them at start and the window again at every grab. The
// serial component, the record and the bridges are handed values and read no
// source themselves.
enum class SettingKey {
    Port, // the device behind COM3
    Log, // the record file, or "journal"; empty: none, or the journal for a service
    Bus, // "on": the panel answers on the session bus; "off": it stays off it
    Mqtt, // the plant's brokers, mqtt://host[:port] or mqtts://[user@]host[:port], by commas; empty: none
    MqttId, // the panel's name on the broker; empty: host name and device
    MqttCa, // the CA file that signed the broker's certificate; empty: the system's
    MqttPasswordFile, // the file holding the broker password (never the password)
    MqttDiscovery, // "on" or "off": Home Assistant discovery
    MqttProtocol, // "auto": MQTT 5, else 3.1.1 where a broker refuses 5; "5" or "3.1.1": only that
    Headless, // "on": no window, nothing waits for a person; "off": the window
    Remote, // "on": the bus and the broker may switch; "off": only the window
    InterlockMs, // break before make between 11 and 10, in ms; empty: no interlock
    GrabState, // "off": both channels OFF after every grab; "leave": as they are
    ReleaseState, // "off": both channels OFF before every release; "leave": as they are
    RemotePerSecond, // at most this many remote commands a channel a second; empty: no limit
    Count
};

struct Setting
{
    enum class Source { Unset, CommandLine, Environment, File, Default };

    QString value;
    Source source = Source::Unset;
    // The environment variable's name or the config file's path.
    QString where;

    // What --show-settings and the messages say: "command line",
    // "environment RELAYPANEL_COM3", "file PATH" or "default".
    QString origin() const;
    bool isDefault() const { return source == Source::Default; }
};

// How a setting is named in each source. Options and variables are optional.
struct SettingDefinition
{
    SettingKey key;
    const char *name; // the config file's key and the --show-settings name
    const char *option; // the command line option, without its dashes
    const char *valueName; // the option's value in --help; nullptr: a flag
    const char *flagValue; // what a flag option sets the setting to
    const char *environment; // the environment variable
    const char *defaultValue;
    const char *help; // for --help and the man page
    // The values the setting takes, separated by "|"; nullptr: any value.
    const char *choices;
    // A whole number from minimum to maximum, when maximum is above 0.
    int minimum = 0;
    int maximum = 0;
    // A safety rule, or the brokers: a value that cannot be read stops the
    // panel, for a rule that is silently off fails open, and a panel meant
    // for the plant would run unseen. Other settings fall through to their
    // next source.
    bool stopsWhenUnreadable = false;
    // A list by commas, which a config file may write without quotes.
    bool isList = false;
    // Why a value cannot be the setting's, beyond choices and numbers;
    // nullptr: any value.
    QString (*problemOf)(const QString &value) = nullptr;
};

// A safety rule's value that cannot be read, where it stands.
struct UnreadableSetting
{
    SettingKey key;
    QString value;
    QString where; // "PATH line N"
    QString problem; // "'5O' is not a whole number from 0 to 10000"

    // "PATH line N: interlock_ms=5O: '5O' is not a whole number from 0 to
    // 10000; a safety rule that cannot be read stops the panel"
    QString describe() const;
};

// A config file that is there but was skipped, or some of its lines: what
// stderr said of it when the settings were resolved.
struct SkippedConfigFile
{
    QString path;
    QString problem; // "its port= value is empty"
};

// Why value cannot be the setting's ("'x' is none of on, off"); empty when
// it can.
QString settingValueProblem(const SettingDefinition &definition, const QString &value);

// value as it may be shown on stderr or by --show-settings: never a password.
QString shownValue(SettingKey key, const QString &value);

const std::array<SettingDefinition, size_t(SettingKey::Count)> &settingDefinitions();
const SettingDefinition &settingDefinition(SettingKey key);

class Settings
{
public:
    const Setting &operator[](SettingKey key) const { return m_values[size_t(key)]; }
    Setting &operator[](SettingKey key) { return m_values[size_t(key)]; }

    // One line a setting, "name=value<TAB>origin", in the order of
    // settingDefinitions(): what --show-settings prints.
    QString describe() const;

    // The safety rules' values that the sources hold but that cannot be
    // read; the panel must not start while there is one.
    QList<UnreadableSetting> unreadable;
    // The config files skipped, wholly or in part: the next source gave
    // what they did not.
    QList<SkippedConfigFile> skipped;

private:
    std::array<Setting, size_t(SettingKey::Count)> m_values;
};
