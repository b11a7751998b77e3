#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// A service's unit file as systemd reads it: the file from the first unit
// folder that has it, then its drop-ins (NAME.d/*.conf, for an instance
// those of its template and its own), in the order of their names. Only
// what --check needs: the assignments of one section, with an empty
// assignment resetting a list as it does in systemd.
class UnitFile
{
public:
    // The folders systemd loads system units from, the one that wins first.
    static QStringList systemFolders();

    // templateName: "relaypanel@.service"; instanceName:
    // "relaypanel@dev-ttyUSB0.service" or empty. nullopt when no folder
    // holds the unit.
    static std::optional<UnitFile> find(const QString &templateName, const QString &instanceName,
                                        const QStringList &folders = systemFolders());

    QString path() const { return m_path; }
    QString folder() const;
    // Every value given to key in section, after the last empty one.
    QStringList values(const QString &section, const QString &key) const;
    // The last value given to key; empty when none.
    QString value(const QString &section, const QString &key) const;

private:
    void read(const QString &path);

    QString m_path;
    QHash<QString, QStringList> m_values; // "Service/ExecStart"
};

// A path as a unit's instance name, as systemd-escape --path writes it:
// "/dev/ttyUSB0" is "dev-ttyUSB0".
QString escapedUnitPath(const QString &path);
