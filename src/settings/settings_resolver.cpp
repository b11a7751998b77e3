/*
 * Works out every setting from the first source that gives it a non-empty value: the command line,
 * then the environment, then each config file in configFilePaths() order, then the definition's
 * default. readConfigFile() opens a file with QFile, so an open error can be named, and parses it
 * with QSettings. It sorts each known setting into a usable value, a problem that marks the file
 * as skipped, or a safety rule's bad value. resolve() reads everything anew on each call, but
 * m_reported lasts between calls, so a file's unchanged problem goes to stderr only once.
 */
#include "settings/settings_resolver.h"

#include "common/stderr_line.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <cstdio>

namespace {

// One file's outcome. The problems are joined into its stderr line and its skipped entry, yet its
// good values are still used.
struct ConfigFileReading
{
    QHash<SettingKey, QString> values;
    QStringList problems; // empty when the file is fine
    QList<UnreadableSetting> unreadable; // safety rules
};

// Where name= stands in the file's text: "PATH line N" of its last line, and
// the value as written there.
QPair<QString, QString> lineOf(const QString &path, const QByteArray &text, const QString &name)
{
    // The bare path with no value is what comes back when no line names the setting.
    QPair<QString, QString> found{path, QString()};
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // equals > 0 passes over lines with no '=' or a leading one. Lines in any [section] match
        // too, since sections are not tracked here.
        if (equals > 0 && line.left(equals).trimmed() == name)
            found = {QStringLiteral("%1 line %2").arg(path).arg(i + 1),
                     line.mid(equals + 1).trimmed()};
    }
    return found;
}

ConfigFileReading readConfigFile(const QString &path)
{
    ConfigFileReading reading;
    // QSettings reads an unreadable file as an empty one; QFile knows why.
    QFile file(path);
    // On failure the file gives no values and no unreadable entries, so resolve() takes nothing
    // from it.
    if (!file.open(QIODevice::ReadOnly)) {
        reading.problems << QStringLiteral("cannot read it (%1)").arg(file.errorString());
        return reading;
    }
    const QByteArray text = file.readAll();
    file.close();

    // A bare "port=" line, outside any [section], is in the General group.
    const QSettings settings(path, QSettings::IniFormat);
    QStringList known;
    for (const SettingDefinition &definition : settingDefinitions()) {
        const QString name = QLatin1String(definition.name);
        // Collected for every known setting, for the message given when none of them is present.
        known << name + QLatin1Char('=');
        QVariant value = settings.value(name);
        // A key missing from the file is passed over and is no problem.
        if (!value.isValid())
            continue;
        QString problem;
        // QSettings splits an unquoted value at its commas into a list.
        if (value.userType() == QMetaType::QStringList && definition.isList)
            value = value.toStringList().join(QLatin1Char(','));
        // A list still here belongs to a setting that is not a list.
        if (value.userType() == QMetaType::QStringList)
            problem = QStringLiteral("holds a comma; put the value in double quotes");
        else if (value.toString().isEmpty())
            problem = QStringLiteral("is empty");
        else
            problem = settingValueProblem(definition, value.toString());
        if (problem.isEmpty()) {
            reading.values.insert(definition.key, value.toString());
        } else if (definition.stopsWhenUnreadable) {
            const auto [where, written] = lineOf(path, text, name);
            reading.unreadable.append({definition.key, written, where, problem});
        } else {
            reading.problems << QStringLiteral("its %1= value %2").arg(name, problem);
        }
    }
    // Only a readable file with none of the known names set, such as an empty one, is a problem in
    // itself.
    if (reading.values.isEmpty() && reading.problems.isEmpty() && reading.unreadable.isEmpty())
        reading.problems << QStringLiteral("it has none of the lines %1").arg(known.join(", "));
    return reading;
}

} // namespace

QStringList configFilePaths()
{
    QStringList paths;
    // The user's folder first, then the system's in their order of preference.
    for (const QString &folder :
         QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        paths << folder + QStringLiteral("/relaypanel/relaypanel.conf");
    return paths;
}

SettingsResolver::SettingsResolver(CommandLineValues commandLine)
    : m_commandLine(std::move(commandLine))
{}

Settings SettingsResolver::resolve()
{
    Settings settings;
    for (const SettingDefinition &definition : settingDefinitions()) {
        Setting &setting = settings[definition.key];
        // An empty value counts as not given, so the next source is tried.
        if (!m_commandLine.value(definition.key).isEmpty())
            setting = {m_commandLine.value(definition.key), Setting::Source::CommandLine, {}};
        else if (definition.environment && !qEnvironmentVariable(definition.environment).isEmpty())
            setting = {qEnvironmentVariable(definition.environment), Setting::Source::Environment,
                       QLatin1String(definition.environment)};
    }
    for (const QString &path : configFilePaths()) {
        // A file that does not exist gives an empty reading: no problem, no skipped entry.
        const ConfigFileReading reading = QFileInfo::exists(path) ? readConfigFile(path)
                                                                  : ConfigFileReading{};
        const QString problem = reading.problems.join(QStringLiteral("; "));
        // Called for every path, even one without problems, so a fixed or removed file's
        // remembered problem is forgotten.
        reportConfigFile(path, problem);
        if (!problem.isEmpty())
            settings.skipped.append({path, problem});
        settings.unreadable += reading.unreadable;
        for (auto it = reading.values.cbegin(); it != reading.values.cend(); ++it) {
            Setting &setting = settings[it.key()];
            // Only unset settings take a file's value, so earlier files, the command line and the
            // environment keep theirs.
            if (setting.source == Setting::Source::Unset)
                setting = {it.value(), Setting::Source::File, path};
        }
    }
    // Whatever no source gave falls back to the definition's default.
    for (const SettingDefinition &definition : settingDefinitions()) {
        Setting &setting = settings[definition.key];
        if (setting.source == Setting::Source::Unset)
            setting = {QString::fromUtf8(definition.defaultValue), Setting::Source::Default, {}};
    }
    return settings;
}

// One line per file and problem, for as long as it stays: every grab asks
// the sources again.
void SettingsResolver::reportConfigFile(const QString &path, const QString &problem)
{
    if (problem.isEmpty()) {
        // A clean file clears its entry, so the same problem coming back later is printed again.
        m_reported.remove(path);
        return;
    }
    // The same problem as last time for this path is not repeated. A different one replaces it and
    // is printed.
    if (m_reported.value(path) == problem)
        return;
    m_reported.insert(path, problem);
    sayOnStderr(QStringLiteral("ignoring %1: %2").arg(path, problem));
}
