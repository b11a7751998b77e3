#pragma once

#include "settings/settings.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Resolves the settings, first source wins: the command line, the
// environment (RELAYPANEL_COM3, for the port only), relaypanel/relaypanel.conf in the user's config folder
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
    // program knows) is skipped, and so is a value in it that is wrong (empty,
    // holding a comma, none of the setting's choices): the next source gives
    // that setting. It says so on stderr: one line, once for as long as the
    // file stays wrong the same way. A safety rule's wrong value is not
    // skipped but listed in Settings::unreadable: the panel does not start.
    Settings resolve();

private:
    void reportConfigFile(const QString &path, const QString &problem);

    CommandLineValues m_commandLine;
    QHash<QString, QString> m_reported;
};

// The config files, the user's first.
QStringList configFilePaths();
