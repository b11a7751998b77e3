#pragma once

#include "settings/settings_resolver.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The panel's command line. Qt's own options (-platform, -style, ...) are
// known here only to be let through: QApplication takes them from argv.
class CommandLine
{
public:
    enum class Request {
        OpenPanel,
        ShowHelp,
        ShowVersion,
        ListPorts,
        ShowSettings,
        Check,
        Invalid
    };

    CommandLine();

    // Needs no application object, so nothing touches the window system
    // before the requests that must work without a display are answered.
    Request parse(const QStringList &arguments);
    // The settings given as options (--port, --log, ...), by setting.
    SettingsResolver::CommandLineValues settingValues() const;

    // Answers any request but OpenPanel on stdout (ShowSettings and Check
    // with the settings resolved from settingValues() and the other
    // sources), or on stderr for an invalid command line, and gives the exit
    // status. Needs a QCoreApplication (the usage line names the program as
    // started).
    int answer(Request request) const;

private:
    QCommandLineParser m_parser;
    QString m_error;
};
