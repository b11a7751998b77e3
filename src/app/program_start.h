#pragma once

#include "app/command_line.h"
#include "app/record_target.h"
#include "settings/settings_resolver.h"

#include <QStringList>

#include <memory>
#include <optional>

// What both programs (the window's and the headless one) do before any
// application object exists: the command line, the settings and the record.
// Help, the version, the port list and the settings work over SSH, with no
// display.
class ProgramStart
{
public:
    ProgramStart(int argc, char *argv[]);

    // The exit status when the program is done before any panel: the command
    // line asked for something else (answered here), or a safety rule cannot
    // be read (said on stderr; the device is not touched until it is
    // mended). Otherwise nullopt: a panel is to start.
    std::optional<int> answerFirst();

    const QStringList &arguments() const { return m_arguments; }
    SettingsResolver &settings() { return *m_settings; }
    const Settings &atStart() const { return m_atStart; }
    bool headless() const;

    // Nothing is switched unrecorded: without its record the panel does not
    // start. On false the reason is on stderr already, and in *message.
    bool openRecord(QString *message);
    RecordTarget &recordTarget() { return *m_recordTarget; }

private:
    int m_argc;
    char **m_argv;
    QStringList m_arguments;
    CommandLine m_commandLine;
    std::unique_ptr<SettingsResolver> m_settings;
    Settings m_atStart;
    std::unique_ptr<RecordTarget> m_recordTarget;
};
