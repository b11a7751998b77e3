#pragma once

#include "settings/settings.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Resolves the settings, first source wins: the command line, the
// environment, relaypanel/relaypanel.conf in the user's config folder
// ($XDG_CONFIG_HOME, ~/.config), the same file in the system's
// ($XDG_CONFIG_DIRS, /etc/xdg), then the default. A config file holds
// "name=value" lines.
//
// resolve() reads the environment and the files anew each time: the panel
// asks again at every grab, so an operator who fixes the file or plugs the
// adapter in under another name only has to grab again.
class SettingsResolver
{
public:
    // The values given on the command line, by setting.
    using CommandLineValues = QHash<SettingKey, QString>;

    explicit SettingsResolver(CommandLineValues commandLine = {});

    // A config file that is there but unusable (unreadable, no setting this
    // program knows, an empty value, a value with a comma) is skipped where
    // it is wrong and says so on stderr: one line, once for as long as the
    // file stays wrong the same way.
    Settings resolve();

private:
    void reportConfigFile(const QString &path, const QString &problem);

    CommandLineValues m_commandLine;
    QHash<QString, QString> m_reported;
};

// The config files, the user's first.
QStringList configFilePaths();
