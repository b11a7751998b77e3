/*
 * Builds the parser once, with the program's own options, one option for each setting that defines
 * one, and Qt's options hidden from help so that they pass through. parse sorts the arguments into
 * a single request and keeps the error text for answer. settingValues collects the options that
 * were set, keyed by setting, for the settings resolver. answer carries out any request but
 * opening the panel and gives the exit status.
 */
#include "app/command_line.h"

#include "app/machine_check.h"
#include "common/stderr_line.h"
#include "device_link/port_listing.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const QString helpOption = QStringLiteral("help");
const QString versionOption = QStringLiteral("version");
const QString listPortsOption = QStringLiteral("list-ports");
const QString showSettingsOption = QStringLiteral("show-settings");
const QString checkOption = QStringLiteral("check");

// QGuiApplication's, QApplication's and the xcb platform's options.
// clang-format off
const char *const qtOptionsWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                          "qwindowgeometry", "geometry", "qwindowtitle", "title",
                                          "qwindowicon", "icon", "session", "style", "stylesheet",
                                          "display", "name", "visual", "qmljsdebugger"};
// clang-format on
const char *const qtFlags[] = {"reverse", "testability", "widgetcount", "nograb", "dograb"};

// Registers one Qt option, hidden from help, so that parse accepts it instead of reporting an
// unknown option; its value is never read here.
void addQtOption(QCommandLineParser &parser, const char *name, bool takesValue)
{
    QCommandLineOption option(QString::fromLatin1(name), QStringLiteral("Qt's own option."),
                              takesValue ? QStringLiteral("value") : QString());
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
}

// Converts to the locale's encoding before writing, so text reaches the terminal in the encoding
// it expects.
void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

CommandLine::CommandLine()
{
    // Qt's options are single-dash words: "-platform" is one option, not
    // -p -l -a -t ...
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.setApplicationDescription(QStringLiteral(
        "Operator panel for the switching device on the serial line COM3.\n"
        "\n"
        "Each setting is the first of these that is set: its option, its environment\n"
        "variable (RELAYPANEL_COM3 for the port), a line name=value in\n"
        "relaypanel/relaypanel.conf under $XDG_CONFIG_HOME (~/.config), the same file\n"
        "under $XDG_CONFIG_DIRS (/etc/xdg), and else its default (port: /dev/ttyS2).\n"
        "--show-settings shows each setting and where it came from; --check, what\n"
        "stands between this machine and a working panel with them.\n"
        "Qt's own options (-platform, -style, -geometry, ...) are passed on to Qt."));
    // Our own help rather than Qt's: its --help-all would list only the
    // options of a QCoreApplication, none of the window's.
    m_parser.addOption(QCommandLineOption({QStringLiteral("h"), helpOption},
                                          QStringLiteral("Display this help, then exit.")));
    m_parser.addOption(QCommandLineOption({QStringLiteral("v"), versionOption},
                                          QStringLiteral("Display the version, then exit.")));
    // Settings with no option come only from the other sources; a setting without a value name
    // becomes a flag.
    for (const SettingDefinition &definition : settingDefinitions()) {
        if (definition.option)
            m_parser.addOption(QCommandLineOption(
                QLatin1String(definition.option), QString::fromUtf8(definition.help),
                definition.valueName ? QLatin1String(definition.valueName) : QString()));
    }
    m_parser.addOption(QCommandLineOption(
        listPortsOption, QStringLiteral("List the serial ports this system has, then exit.")));
    m_parser.addOption(QCommandLineOption(
        showSettingsOption,
        QStringLiteral("Show each setting, its value and where it came from, then exit.")));
    m_parser.addOption(QCommandLineOption(
        checkOption,
        QStringLiteral("Check, without opening the device, what stands between this machine and a "
                       "working panel with these settings (with --headless, a service's too), "
                       "one line each, then exit: 0 when nothing is wrong, 1 when something is.")));
    // Qt's valued options take a value as Qt's do, so in "-platform xcb" the "xcb" is not left
    // over as a positional argument that parse would reject.
    for (const char *name : qtOptionsWithValue)
        addQtOption(m_parser, name, true);
    for (const char *name : qtFlags)
        addQtOption(m_parser, name, false);
}

CommandLine::Request CommandLine::parse(const QStringList &arguments)
{
    // Unknown options and missing values fail here, with the parser's own error text.
    if (!m_parser.parse(arguments)) {
        m_error = m_parser.errorText();
        return Request::Invalid;
    }
    // The panel takes no positional arguments; only the first stray one is named in the error.
    if (!m_parser.positionalArguments().isEmpty()) {
        m_error = QStringLiteral("Unexpected argument '%1'.")
                      .arg(m_parser.positionalArguments().constFirst());
        return Request::Invalid;
    }
    // Help wins over everything, even a wrong value; the value checks come before the other
    // requests, so --version or --check with a bad value still fails.
    if (m_parser.isSet(helpOption))
        return Request::ShowHelp;
    // A wrong value stops the program as a wrong option does: a panel that
    // runs without the rule it was asked for is worse than none.
    for (const SettingDefinition &definition : settingDefinitions()) {
        const QString option = QLatin1String(definition.option);
        // Only options that take a value and were given are checked; a setting with no option is
        // skipped before its empty name is looked up.
        if (!definition.option || !definition.valueName || !m_parser.isSet(option))
            continue;
        // An empty value would quietly mean "not given" (for --log: no
        // record at all).
        const QString value = m_parser.value(option);
        // For example, --port '' fails with "Invalid value for --port: it is empty."; a value that
        // is not empty goes to settingValueProblem, whose empty result means it is accepted.
        const QString problem = value.isEmpty() ? QStringLiteral("it is empty")
                                                : settingValueProblem(definition, value);
        if (!problem.isEmpty()) {
            m_error = QStringLiteral("Invalid value for --%1: %2.").arg(option, problem);
            return Request::Invalid;
        }
    }
    // This order fixes which request wins when several are given: --version beats --list-ports,
    // which beats --show-settings, which beats --check.
    if (m_parser.isSet(versionOption))
        return Request::ShowVersion;
    if (m_parser.isSet(listPortsOption))
        return Request::ListPorts;
    if (m_parser.isSet(showSettingsOption))
        return Request::ShowSettings;
    if (m_parser.isSet(checkOption))
        return Request::Check;
    return Request::OpenPanel;
}

SettingsResolver::CommandLineValues CommandLine::settingValues() const
{
    SettingsResolver::CommandLineValues values;
    for (const SettingDefinition &definition : settingDefinitions()) {
        const QString option = QLatin1String(definition.option);
        if (!definition.option || !m_parser.isSet(option))
            continue;
        // A flag has no value of its own, so its definition's flagValue is inserted as its text.
        values.insert(definition.key, definition.valueName
                                          ? m_parser.value(option)
                                          : QString::fromUtf8(definition.flagValue));
    }
    return values;
}

int CommandLine::answer(Request request) const
{
    switch (request) {
    case Request::OpenPanel:
        break;
    case Request::ShowHelp:
        print(stdout, m_parser.helpText());
        return 0;
    case Request::ShowVersion:
        print(stdout, QCoreApplication::applicationName() + QLatin1Char(' ')
                          + QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return 0;
    case Request::ListPorts:
        // One port per line, with a final newline even when the listing is empty.
        print(stdout,
              portListingLines(availableSerialPorts()).join(QLatin1Char('\n')) + QLatin1Char('\n'));
        return 0;
    // Prints what could be resolved, then gives status 2 when any setting could not be read and 0
    // otherwise.
    case Request::ShowSettings: {
        const Settings settings = SettingsResolver(settingValues()).resolve();
        print(stdout, settings.describe());
        for (const UnreadableSetting &bad : settings.unreadable)
            sayOnStderr(bad.describe());
        return settings.unreadable.isEmpty() ? 0 : 2;
    }
    case Request::Check: {
        const Settings settings = SettingsResolver(settingValues()).resolve();
        // As a run: a safety rule that cannot be read stops it.
        if (!settings.unreadable.isEmpty()) {
            for (const UnreadableSetting &bad : settings.unreadable)
                sayOnStderr(bad.describe());
            return 2;
        }
        // The report gets every check line and a summary; the status is runMachineCheck's 0 or 1.
        QString report;
        const int status = runMachineCheck(settings, &report);
        print(stdout, report);
        return status;
    }
    // The error, then the full help on stderr, with status 2 as for any other usage error.
    case Request::Invalid:
        sayOnStderr(m_error);
        print(stderr, QLatin1Char('\n') + m_parser.helpText());
        return 2;
    }
    // Reached only for OpenPanel, which the caller handles by opening the panel.
    return 0;
}
