#include "port_sources.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>

#include <cstdio>

namespace {

QString &commandLinePort()
{
    static QString device;
    return device;
}

struct ConfigFileReading
{
    QString device;
    QString problem; // empty when the file names a device
};

ConfigFileReading readConfigFile(const QString &path)
{
    // QSettings reads an unreadable file as an empty one; QFile knows why.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("cannot read it (%1)").arg(file.errorString())};
    file.close();

    // A bare "port=" line, outside any [section], is in the General group.
    const QSettings settings(path, QSettings::IniFormat);
    const QVariant value = settings.value(QStringLiteral("port"));
    if (!value.isValid())
        return {{}, QStringLiteral("it has no port= line")};
    // QSettings splits an unquoted value at its commas into a list.
    if (value.userType() == QMetaType::QStringList)
        return {
            {},
            QStringLiteral("its port= value holds a comma; put the device path in double quotes")};
    const QString device = value.toString();
    if (device.isEmpty())
        return {{}, QStringLiteral("its port= value is empty")};
    return {device, {}};
}

// One line per file and problem: every grab asks the sources again, and a
// failed grab asks twice.
void reportConfigFile(const QString &path, const QString &problem)
{
    static QHash<QString, QString> reported;
    if (problem.isEmpty()) {
        reported.remove(path);
        return;
    }
    if (reported.value(path) == problem)
        return;
    reported.insert(path, problem);
    const QString line = QStringLiteral("%1: ignoring %2: %3\n")
                             .arg(QCoreApplication::applicationName(), path, problem);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

QString deviceFromConfigFiles()
{
    // The user's folder first, then the system's in their order of preference.
    const QStringList folders = QStandardPaths::standardLocations(
        QStandardPaths::GenericConfigLocation);
    for (const QString &folder : folders) {
        const QString path = folder + QStringLiteral("/relaypanel/relaypanel.conf");
        const ConfigFileReading reading = QFileInfo::exists(path) ? readConfigFile(path)
                                                                  : ConfigFileReading{};
        reportConfigFile(path, reading.problem);
        if (!reading.device.isEmpty())
            return reading.device;
    }
    return {};
}

} // namespace

void setCommandLinePort(const QString &device)
{
    commandLinePort() = device;
}

QString configuredCom3Device()
{
    if (!commandLinePort().isEmpty())
        return commandLinePort();
    const QString fromEnvironment = qEnvironmentVariable("RELAYPANEL_COM3");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return deviceFromConfigFiles();
}
