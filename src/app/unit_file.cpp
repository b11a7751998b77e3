/*
 * Reads a unit the way find() assembles it: first the template file from the first folder that
 * holds it, then the drop-ins of every folder. Each read() appends to or resets the same
 * section/key lists, so later files add values and an empty assignment clears what came before.
 */
#include "app/unit_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

QStringList UnitFile::systemFolders()
{
    return {QStringLiteral("/etc/systemd/system"), QStringLiteral("/run/systemd/system"),
            QStringLiteral("/usr/local/lib/systemd/system"),
            QStringLiteral("/usr/lib/systemd/system"), QStringLiteral("/lib/systemd/system")};
}

std::optional<UnitFile> UnitFile::find(const QString &templateName, const QString &instanceName,
                                       const QStringList &folders)
{
    UnitFile unit;
    // Folders are tried in systemFolders() order, so a copy in /etc hides a packaged one in
    // /usr/lib.
    for (const QString &folder : folders) {
        const QString candidate = folder + QLatin1Char('/') + templateName;
        if (QFileInfo(candidate).isFile()) {
            unit.m_path = candidate;
            break;
        }
    }
    if (unit.m_path.isEmpty())
        return std::nullopt;
    unit.read(unit.m_path);
    // A drop-in's name in an earlier folder hides the same name in a later.
    QMap<QString, QString> dropIns;
    // Drop-ins are keyed by file name, so the first folder to supply a name wins. QMap's key order
    // then reads them by name across all folders, with the template's and the instance's mixed
    // together.
    for (const QString &folder : folders) {
        for (const QString &name : {templateName, instanceName}) {
            if (name.isEmpty())
                continue;
            const QDir dir(folder + QLatin1Char('/') + name + QStringLiteral(".d"));
            for (const QFileInfo &conf :
                 dir.entryInfoList({QStringLiteral("*.conf")}, QDir::Files, QDir::Name)) {
                if (!dropIns.contains(conf.fileName()))
                    dropIns.insert(conf.fileName(), conf.filePath());
            }
        }
    }
    for (const QString &path : std::as_const(dropIns))
        unit.read(path);
    return unit;
}

QString UnitFile::folder() const
{
    return QFileInfo(m_path).path();
}

void UnitFile::read(const QString &path)
{
    QFile file(path);
    // An unreadable file adds nothing and reports nothing.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString section;
    QString pending; // a line continued with a backslash
    for (const QByteArray &raw : file.readAll().split('\n')) {
        // Trimming also drops the carriage return from a CRLF line.
        QString line = QString::fromUtf8(raw).trimmed();
        if (pending.isEmpty()
            && (line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))))
            continue;
        // "ExecStart=/bin/x \" followed by "--y" gives "ExecStart=/bin/x  --y"; a comment sign is
        // only special when no continuation is pending.
        if (line.endsWith(QLatin1Char('\\'))) {
            line.chop(1);
            pending += line + QLatin1Char(' ');
            continue;
        }
        line = pending + line;
        pending.clear();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // No '=' at all (-1) or an empty name (0) means the line is not an assignment.
        if (equals <= 0)
            continue;
        const QString key = section + QLatin1Char('/') + line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (value.isEmpty())
            m_values.remove(key);
        else
            m_values[key] << value;
    }
}

QStringList UnitFile::values(const QString &section, const QString &key) const
{
    return m_values.value(section + QLatin1Char('/') + key);
}

QString UnitFile::value(const QString &section, const QString &key) const
{
    const QStringList all = values(section, key);
    return all.isEmpty() ? QString() : all.constLast();
}

QString escapedUnitPath(const QString &path)
{
    // cleanPath folds "//" and "..", then the leading slashes are removed; the root alone becomes
    // "-".
    QString simplified = QDir::cleanPath(path);
    while (simplified.startsWith(QLatin1Char('/')))
        simplified.remove(0, 1);
    if (simplified.isEmpty())
        return QStringLiteral("-");
    QString escaped;
    const QByteArray bytes = simplified.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Works on UTF-8 bytes, so one non-ASCII character becomes several \xNN escapes. A dot is
        // escaped only as the first byte, and "/dev/tty USB" gives "dev-tty\x20USB".
        const char c = bytes.at(i);
        if (c == '/')
            escaped += QLatin1Char('-');
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                 || c == ':' || c == '_' || (c == '.' && i > 0))
            escaped += QLatin1Char(c);
        else
            escaped += QStringLiteral("\\x%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return escaped;
}
