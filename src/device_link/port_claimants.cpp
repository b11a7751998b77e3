/*
 * Checks three system programs that can seize a serial port and turns each finding into a check
 * line with a remedy. portClaimantLines takes one snapshot of the running processes and hands it
 * to both the ModemManager check and the getty check. brltty is judged from its udev rule files
 * and the adapter's USB id instead. ModemManager is judged from the device's udev properties; the
 * getty check asks systemd for a serial-getty unit and then scans processes. When the device is
 * absent, the ModemManager and brltty checks say not checked (once each program is found running
 * or its rules installed), and the getty check is left out.
 */
#include "device_link/port_claimants.h"

#include "device_link/brltty_rules.h"
#include "device_link/device_access.h"
#include "device_link/udev_device.h"

#include "common/running_processes.h"
#include "common/system_units.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Compares process names exactly, so only a process named exactly ModemManager counts.
bool isRunning(const QList<RunningProcess> &processes, const QString &name)
{
    for (const RunningProcess &process : processes) {
        if (process.name == name)
            return true;
    }
    return false;
}

CheckLine checkModemManager(const QString &path, bool deviceThere,
                            const QList<RunningProcess> &processes)
{
    const QString what = QStringLiteral("ModemManager");
    // A ModemManager that is not running is fine whatever udev says.
    if (!isRunning(processes, QStringLiteral("ModemManager")))
        return CheckLine::ok(what, QStringLiteral("not running"));
    if (!deviceThere)
        return CheckLine::notChecked(
            what, QStringLiteral("it runs, and without the device whether it would probe it cannot "
                                 "be told"));
    const UdevProperties udev = udevPropertiesOf(path);
    // Only Known carries properties to inspect. Unknown means udev has no record of the device,
    // and then ModemManager is never offered it. The other three answers mean udev could not be
    // asked, so the line says not checked and gives udev's reason.
    switch (udev.answer) {
    case UdevProperties::Answer::Known:
        break;
    case UdevProperties::Answer::Unknown:
        return CheckLine::ok(what, QStringLiteral("it runs, but udev does not announce %1, so it "
                                                  "never looks at it")
                                       .arg(path));
    case UdevProperties::Answer::NoDatabase:
    case UdevProperties::Answer::NoUdevadm:
    case UdevProperties::Answer::Failed:
        return CheckLine::notChecked(
            what, QStringLiteral("it runs, and whether it leaves %1 alone cannot be told: %2")
                      .arg(path, udev.why));
    }
    // The tests run in order: explicit ignore, then candidate, then USB bus. Only a USB candidate
    // that is not ignored becomes a problem.
    if (udev.value(QStringLiteral("ID_MM_DEVICE_IGNORE")) == QLatin1String("1"))
        return CheckLine::ok(
            what, QStringLiteral("it runs, and leaves %1 alone (ID_MM_DEVICE_IGNORE=1)").arg(path));
    // Its own udev rules mark the ports it may probe.
    if (udev.value(QStringLiteral("ID_MM_CANDIDATE")) != QLatin1String("1"))
        return CheckLine::ok(what, QStringLiteral("it runs, and its udev rules do not offer it %1 "
                                                  "(ID_MM_CANDIDATE is not set)")
                                       .arg(path));
    if (udev.value(QStringLiteral("ID_BUS")) != QLatin1String("usb"))
        return CheckLine::ok(what, QStringLiteral("it runs; %1 is not on USB, where it looks for "
                                                  "modems")
                                       .arg(path));
    const QString vendor = udev.value(QStringLiteral("ID_VENDOR_ID"));
    const QString model = udev.value(QStringLiteral("ID_MODEL_ID"));
    // The suggested rule matches by vendor and product ids when both are known, so it still fits
    // after the adapter is renumbered. Otherwise it falls back to the kernel name: for
    // /dev/ttyUSB0 the match is KERNEL=="ttyUSB0", followed by a comma and a space.
    const QString match = !vendor.isEmpty() && !model.isEmpty()
                              ? QStringLiteral(
                                    "ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\", ")
                                    .arg(vendor, model)
                              : QStringLiteral("KERNEL==\"%1\", ").arg(kernelDeviceName(path));
    return CheckLine::problem(
        what,
        QStringLiteral("it runs and may probe %1 with AT commands each time the adapter appears "
                       "(ID_MM_DEVICE_IGNORE is not set)")
            .arg(path),
        QStringLiteral(
            "tell it to leave the adapter alone with a line %1ENV{ID_MM_DEVICE_IGNORE}=\"1\" "
            "in /etc/udev/rules.d/99-relaypanel.rules and plug it in again, or stop it "
            "(sudo systemctl disable --now ModemManager)")
            .arg(match));
}

CheckLine checkBrltty(const QString &path, bool deviceThere)
{
    const QString what = QStringLiteral("brltty");
    const QStringList rules = brlttyRuleFiles();
    // With no rule files, brltty cannot take an adapter by itself. findExecutable looks only in
    // the four system folders, and only to choose between "installed" and "not installed".
    if (rules.isEmpty()) {
        const bool installed = !QStandardPaths::findExecutable(
                                    QStringLiteral("brltty"),
                                    {QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                                     QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                                    .isEmpty();
        return CheckLine::ok(what, installed ? QStringLiteral("installed, with no udev rules that "
                                                              "start it for USB devices")
                                             : QStringLiteral("not installed"));
    }
    if (!deviceThere)
        return CheckLine::notChecked(
            what, QStringLiteral("its udev rules (%1) take some USB serial adapters for braille "
                                 "displays, and without the device which adapter it is cannot be "
                                 "told; an adapter whose device vanishes as soon as it is plugged "
                                 "in is the sign")
                      .arg(rules.join(QStringLiteral(", "))));
    // usbIdOf gives nothing for a device that is not on USB, and brltty's rules concern only USB
    // adapters.
    const std::optional<UsbId> id = usbIdOf(path);
    if (!id)
        return CheckLine::ok(what, QStringLiteral("installed; %1 is no USB adapter").arg(path));
    const std::optional<BrlttyClaim> claim = brlttyClaimOn(rules, *id);
    if (!claim)
        return CheckLine::ok(
            what, QStringLiteral("installed; its udev rules leave USB %1 alone").arg(id->text()));
    // Masking works by linking the rule's file name in /etc/udev/rules.d to /dev/null; udev lets a
    // file there override one of the same name in its other rule folders.
    return CheckLine::problem(
        what,
        QStringLiteral(
            "its udev rule %1 line %2 takes USB %3, this adapter, for a braille display: "
            "the device vanishes as soon as it appears")
            .arg(claim->file)
            .arg(claim->line)
            .arg(id->text()),
        QStringLiteral("unless a braille display is used here, remove it (sudo apt-get remove "
                       "brltty) or mask the rule (sudo ln -s /dev/null /etc/udev/rules.d/%1), "
                       "then plug the adapter in again")
            .arg(QFileInfo(claim->file).fileName()));
}

// Whether a getty process serves the terminal: its name is on its command
// line (agetty ... ttyS0 vt220), or it is its standard input.
bool serves(const RunningProcess &process, const QString &realPath)
{
    // realPath is canonical and under /dev, so mid(5) gives the bare name: "ttyS0" from
    // /dev/ttyS0. The command line is checked for either form.
    const QString name = realPath.mid(5);
    if (process.arguments.contains(name) || process.arguments.contains(realPath))
        return true;
    // As a last resort, the link /proc/pid/fd/0 is read. It comes back empty when it cannot be
    // read, for example for another user's process, and then it does not match.
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/0").arg(process.pid)) == realPath;
}

CheckLine checkGetty(const QString &path, const QList<RunningProcess> &processes)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    const QString what = QStringLiteral("login prompt on ") + path;
    // canonicalFilePath is empty for a path that does not resolve, so such a path, or one outside
    // /dev, reports no login prompt.
    if (!real.startsWith(QLatin1String("/dev/")))
        return CheckLine::ok(what, QStringLiteral("none"));
    const QString name = real.mid(5);
    const QString unit = QStringLiteral("serial-getty@%1.service").arg(name);
    const QString harm = QStringLiteral("it answers what the device sends and writes to the line");
    // Units are named after names without a slash: ttyS0, ttyUSB0.
    if (!name.contains(QLatin1Char('/')) && unitActiveState(unit) == QLatin1String("active"))
        return CheckLine::problem(what, QStringLiteral("%1 runs on it: %2").arg(unit, harm),
                                  QStringLiteral("sudo systemctl disable --now %1, and mask it "
                                                 "when the kernel's console= names the port")
                                      .arg(unit));
    for (const RunningProcess &process : processes) {
        // Any process whose name ends in getty counts. The first one found serving the port is
        // reported, and the scan stops there.
        if (process.name.endsWith(QLatin1String("getty")) && serves(process, real))
            return CheckLine::problem(
                what,
                QStringLiteral("%1 (pid %2) runs on it: %3")
                    .arg(process.name)
                    .arg(process.pid)
                    .arg(harm),
                QStringLiteral("stop it, and whatever starts it (its unit, or a line in "
                               "/etc/inittab)"));
    }
    // systemdRunsHere changes only the wording of the all-clear.
    return CheckLine::ok(what, systemdRunsHere()
                                   ? QStringLiteral("none")
                                   : QStringLiteral("no getty process (systemd does not run here: "
                                                    "no unit to ask)"));
}

} // namespace

// Lines come in a fixed order: ModemManager, brltty, then getty only when the device exists, so
// the list has two or three entries.
QList<CheckLine> portClaimantLines(const QString &path, bool deviceThere)
{
    const QList<RunningProcess> processes = runningProcesses();
    QList<CheckLine> lines{checkModemManager(path, deviceThere, processes),
                           checkBrltty(path, deviceThere)};
    if (deviceThere)
        lines << checkGetty(path, processes);
    return lines;
}
