/*
 * Runs the start both programs share, in a fixed order: the constructor copies the arguments and
 * names the application, answerFirst parses the command line and resolves the settings, and
 * openRecord builds the record target from the log setting. settings() and recordTarget()
 * dereference pointers that only answerFirst and openRecord fill, so both must wait for those
 * calls.
 */
#include "app/program_start.h"

#include "common/on_off.h"
#include "common/stderr_line.h"

#include <QCoreApplication>
#include <QFileInfo>

ProgramStart::ProgramStart(int argc, char *argv[]) : m_argc(argc), m_argv(argv)
{
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAYPANEL_VERSION));
    for (int i = 0; i < argc; ++i)
        m_arguments << QString::fromLocal8Bit(argv[i]);
    // Named before the application object exists: the settings speak on
    // stderr before it does.
    QCoreApplication::setApplicationName(QFileInfo(m_arguments.value(0)).fileName());
}

std::optional<int> ProgramStart::answerFirst()
{
    const CommandLine::Request request = m_commandLine.parse(m_arguments);
    if (request != CommandLine::Request::OpenPanel) {
        // This core application lives only while the answer is made and is destroyed on return,
        // leaving the panel free to make its own.
        QCoreApplication app(m_argc, m_argv);
        return m_commandLine.answer(request);
    }
    m_settings = std::make_unique<SettingsResolver>(m_commandLine.settingValues());
    m_atStart = m_settings->resolve();
    // A safety rule that cannot be read would be off.
    if (!m_atStart.unreadable.isEmpty()) {
        for (const UnreadableSetting &bad : m_atStart.unreadable)
            sayOnStderr(bad.describe());
        return 2;
    }
    return std::nullopt;
}

bool ProgramStart::headless() const
{
    // A Headless value that parseOnOff rejects counts as off.
    return parseOnOff(m_atStart[SettingKey::Headless].value).value_or(false);
}

bool ProgramStart::openRecord(QString *message)
{
    const Setting &log = m_atStart[SettingKey::Log];
    m_recordTarget = std::make_unique<RecordTarget>(log, qgetenv("JOURNAL_STREAM"));
    QString error;
    if (m_recordTarget->open(&error))
        return true;
    *message = QStringLiteral("Cannot open the record %1 (%2, %3): %4")
                   .arg(log.value, QStringLiteral("log="), log.origin(), error);
    sayOnStderr(*message);
    return false;
}
