/*
 * Builds the service's check lines: serviceCheckLines turns the port into the instance name and
 * finds the template unit with its drop-ins. Only when that unit exists does it add three checks
 * read from the same UnitFile: the ExecStart= program, systemd-analyze verify, and the access the
 * unit's user has to the device by its mode. Each check gives one CheckLine: ok, a problem with
 * its remedy, or not checked when the check itself could not be made.
 */
#include "app/service_check.h"

#include "app/unit_file.h"
#include "common/file_ownership.h"
#include "device_link/device_access.h"
#include "settings/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <grp.h>
#include <pwd.h>

namespace {

const QString templateName = QStringLiteral("relaypanel@.service");

// ExecStart='s program: the first word, without the prefixes that change
// how systemd runs it (@, -, :, +, !).
QString execStartProgram(const QString &execStart)
{
    QString command = execStart.trimmed();
    // Strips every leading prefix character and keeps the first space-separated word:
    // "-@/usr/bin/relaypanel --headless" gives "/usr/bin/relaypanel". An empty line gives an empty
    // string, which then fails as a program that does not exist.
    while (!command.isEmpty() && QStringLiteral("@-:+!").contains(command.front()))
        command.remove(0, 1);
    return command.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
}

CheckLine checkExecStart(const UnitFile &unit, const QString &instance)
{
    const QString what = QStringLiteral("service program");
    const QString mend = QStringLiteral("install the package again, or correct ExecStart= in a "
                                        "drop-in (sudo systemctl edit %1)")
                             .arg(instance);
    const QStringList execStart = unit.values(QStringLiteral("Service"),
                                              QStringLiteral("ExecStart"));
    if (execStart.isEmpty())
        return CheckLine::problem(what, QStringLiteral("%1 has no ExecStart=").arg(unit.path()),
                                  mend);
    // Only the last ExecStart= that values() keeps after any empty reset is examined.
    const QString program = execStartProgram(execStart.constLast());
    const QFileInfo info(program);
    if (!info.exists())
        return CheckLine::problem(
            what, QStringLiteral("ExecStart='s program %1 does not exist").arg(program), mend);
    if (!info.isFile() || !info.isExecutable())
        return CheckLine::problem(
            what, QStringLiteral("ExecStart='s program %1 is not an executable file").arg(program),
            mend);
    return CheckLine::ok(what, program);
}

// systemd-analyze reads the unit from its folder and needs no running
// systemd; a template is verified as the instance for the port.
CheckLine verifyUnit(const UnitFile &unit, const QString &instance)
{
    const QString what = QStringLiteral("systemd-analyze verify ") + instance;
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        return CheckLine::notChecked(what, QStringLiteral("systemd-analyze is not installed"));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Whether man finds the unit's Documentation= is the package's
    // concern, not the machine's.
    process.start(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"),
                            unit.folder() + QLatin1Char('/') + instance});
    // A verify that hangs is killed and given a second to end; it counts as not checked, not as a
    // problem in the unit.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(1000);
        return CheckLine::notChecked(what, QStringLiteral("it did not finish within a minute"));
    }
    QStringList said = QString::fromLocal8Bit(process.readAll())
                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &line : said)
        line = line.trimmed();
    // A crash is tested before the exit code, which carries no meaning after one.
    if (process.exitStatus() != QProcess::NormalExit)
        return CheckLine::notChecked(what, QStringLiteral("it crashed"));
    // Status 0 is ok even with output; whatever it said is shown as warnings joined by semicolons.
    if (process.exitCode() == 0)
        return CheckLine::ok(what, said.isEmpty() ? QStringLiteral("nothing wrong")
                                                  : QStringLiteral("it warns: ")
                                                        + said.join(QStringLiteral("; ")));
    // A failure status with no text leaves nothing to report, so it counts as not checked; with
    // text it is a problem.
    if (said.isEmpty())
        return CheckLine::notChecked(
            what,
            QStringLiteral("it ended with status %1 and said nothing").arg(process.exitCode()));
    return CheckLine::problem(
        what, said.join(QStringLiteral("; ")),
        QStringLiteral("correct the unit in a drop-in (sudo systemctl edit %1)").arg(instance));
}

// Whether the user the unit runs as may open the device, by its mode: a
// user made at start (DynamicUser=) owns nothing and has the unit's groups.
CheckLine checkServiceAccess(const UnitFile &unit, const QString &device)
{
    const QString what = QStringLiteral("service's access to ") + device;
    struct stat st = {};
    // stat follows a symbolic link, so the mode read is the device node's; a missing device leaves
    // nothing to judge.
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return CheckLine::notChecked(what, QStringLiteral("the device is missing"));
    const QString section = QStringLiteral("Service");
    const QString user = unit.value(section, QStringLiteral("User"));
    // Only these four words, in any case, make the user dynamic; anything else, an empty value
    // included, does not.
    const bool dynamic = QStringList{QStringLiteral("yes"), QStringLiteral("true"),
                                     QStringLiteral("on"), QStringLiteral("1")}
                             .contains(
                                 unit.value(section, QStringLiteral("DynamicUser")).toLower());
    // With neither User= nor DynamicUser= the service is root, and the device's mode is not
    // consulted.
    if (user.isEmpty() && !dynamic)
        return CheckLine::ok(what, QStringLiteral("the service runs as root"));
    // A dynamic user keeps uid_t(-1) and gets no primary group, so only the groups named in the
    // unit can grant it access.
    uid_t uid = uid_t(-1);
    QList<gid_t> groups;
    QStringList groupNames;
    if (!dynamic) {
        const passwd *entry = ::getpwnam(user.toLocal8Bit().constData());
        if (!entry)
            return CheckLine::problem(
                what, QStringLiteral("the unit's User=%1 does not exist").arg(user),
                QStringLiteral("make the user, or name another in a drop-in"));
        uid = entry->pw_uid;
        groups << entry->pw_gid;
    }
    // Each SupplementaryGroups= left after a reset may list several names; they are joined and
    // split on spaces into one list.
    QStringList named = unit.values(section, QStringLiteral("SupplementaryGroups"))
                            .join(QLatin1Char(' '))
                            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Group= goes first, so it becomes the first entry of groupNames and the group the udev remedy
    // proposes.
    if (!unit.value(section, QStringLiteral("Group")).isEmpty())
        named.prepend(unit.value(section, QStringLiteral("Group")));
    for (const QString &name : std::as_const(named)) {
        // A name that getgrnam does not know is dropped: it grants nothing and is not named in the
        // message.
        if (const group *entry = ::getgrnam(name.toLocal8Bit().constData())) {
            groups << entry->gr_gid;
            groupNames << name;
        }
    }
    // For example "relay in the group dialout, plugdev", or "a user made at start" when no group
    // resolved.
    const QString who = (dynamic ? QStringLiteral("a user made at start") : user)
                        + (groupNames.isEmpty() ? QString()
                                                : QStringLiteral(" in the group %1")
                                                      .arg(groupNames.join(QStringLiteral(", "))));
    if (modeLetsReadWrite(st, uid, groups))
        return CheckLine::ok(
            what, QStringLiteral("the service runs as %1, which may read and write it").arg(who));
    // The remedy hands the device to the first group that resolved, or to dialout when none did.
    return CheckLine::problem(
        what,
        QStringLiteral("the service runs as %1, which may not read and write it (%2)")
            .arg(who, ownershipText(st)),
        udevRuleGivingItTo(device, groupNames.value(0, QStringLiteral("dialout"))));
}

} // namespace

QList<CheckLine> serviceCheckLines(const Settings &settings)
{
    const QString device = settings[SettingKey::Port].value;
    // A relative port is made absolute first; "/dev/ttyUSB0" gives
    // "relaypanel@dev-ttyUSB0.service".
    const QString instance = QStringLiteral("relaypanel@%1.service")
                                 .arg(escapedUnitPath(QFileInfo(device).absoluteFilePath()));
    QList<CheckLine> lines;
    const std::optional<UnitFile> unit = UnitFile::find(templateName, instance);
    if (!unit) {
        lines << CheckLine::notChecked(
            QStringLiteral("service unit"),
            QStringLiteral("%1 is in none of %2: the package installs it")
                .arg(templateName, UnitFile::systemFolders().join(QStringLiteral(", "))));
    } else {
        lines << CheckLine::ok(
            QStringLiteral("service unit"),
            QStringLiteral("%1, run for this port as %2").arg(unit->path(), instance));
        lines << checkExecStart(*unit, instance);
        lines << verifyUnit(*unit, instance);
        lines << checkServiceAccess(*unit, device);
    }
    return lines;
}
