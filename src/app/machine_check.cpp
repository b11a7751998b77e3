/*
 * Builds the --check lines in order: skipped config files, the port and its diagnosis, the record,
 * the session bus when the bus setting is on, the broker when mqtt is set, and the service's needs
 * when headless is on. runMachineCheck writes these lines with a summary and turns the count of
 * problem lines into the exit status.
 */
#include "app/machine_check.h"

#include "app/broker_check.h"
#include "app/plant_module_loader.h"
#include "app/record_target.h"
#include "app/service_check.h"
#include "app/session_bus_presence.h"
#include "common/on_off.h"
#include "device_link/port_diagnosis.h"
#include "record/record_check.h"
#include "settings/settings.h"


namespace {

// The record target comes from the log setting and JOURNAL_STREAM; a file target is checked as a
// file, and a journal target is checked by checkJournal.
CheckLine checkRecord(const Settings &settings, bool headless)
{
    const Setting &log = settings[SettingKey::Log];
    const RecordTarget target(log, qgetenv("JOURNAL_STREAM"));
    switch (target.kind()) {
    case RecordTarget::Kind::File:
        return checkRecordFile(target.path());
    case RecordTarget::Kind::Journal:
        return checkJournal();
    case RecordTarget::Kind::None:
        break;
    }
    // Under systemd a service's stderr is the journal, and with no log set
    // the record goes there.
    if (headless && log.isDefault()) {
        CheckLine journal = checkJournal();
        journal.what += QStringLiteral(" (a service's, with no log set)");
        return journal;
    }
    return CheckLine::ok(QStringLiteral("record"),
                         QStringLiteral("none is kept (--log FILE or log=journal keeps one)"));
}

// Gives a problem only when no session bus can be reached and some source set the bus setting
// rather than leaving it at its default.
CheckLine checkSessionBus(const Setting &bus)
{
    const QString what = QStringLiteral("session bus");
    const QString why = whyNoSessionBus();
    if (why.isEmpty())
        return CheckLine::ok(what, QStringLiteral("one may be reached"));
    // Asked for in a file, the interface is wanted; by default the panel
    // simply runs without it.
    if (!bus.isDefault())
        return CheckLine::problem(
            what,
            QStringLiteral("none here (%1), and bus=on (%2) asks for it").arg(why, bus.origin()),
            QStringLiteral("start the panel in the desktop session, or set bus=off"));
    return CheckLine::ok(what, QStringLiteral("none here (%1): the panel runs without its D-Bus "
                                              "interface")
                                   .arg(why));
}

} // namespace

QList<CheckLine> machineCheckLines(const Settings &settings)
{
    QList<CheckLine> lines;
    for (const SkippedConfigFile &skipped : settings.skipped)
        lines << CheckLine::problem(
            QStringLiteral("config file ") + skipped.path, skipped.problem,
            QStringLiteral("mend it: the next source gives what it does not"));
    const Setting &port = settings[SettingKey::Port];
    lines << CheckLine::ok(QStringLiteral("port"),
                           QStringLiteral("%1 (%2)").arg(port.value, port.origin()));
    lines << diagnosePort(port.value);

    // A headless value that cannot be read counts as off, and a bus value that cannot be read
    // counts as on.
    const bool headless = parseOnOff(settings[SettingKey::Headless].value).value_or(false);
    lines << checkRecord(settings, headless);
    const Setting &bus = settings[SettingKey::Bus];
    if (parseOnOff(bus.value).value_or(true))
        lines << checkSessionBus(bus);
    // The broker lines come only when the mqtt setting is not empty; plantSettings gives the
    // module the same converted settings that PlantModuleLoader gives a run.
    if (!settings[SettingKey::Mqtt].value.isEmpty())
        lines << brokerCheckLines(plantSettings(settings));
    if (headless)
        lines << serviceCheckLines(settings);
    return lines;
}

int runMachineCheck(const Settings &settings, QString *report)
{
    const QList<CheckLine> lines = machineCheckLines(settings);
    int problems = 0;
    int notChecked = 0;
    for (const CheckLine &line : lines) {
        *report += line.text() + QLatin1Char('\n');
        // For example, 2 problem lines and 1 line not checked give "2 problems found; 1 check
        // could not be made here" and status 1.
        problems += line.isProblem() ? 1 : 0;
        notChecked += line.verdict == CheckLine::Verdict::NotChecked ? 1 : 0;
    }
    QString summary = problems == 0   ? QStringLiteral("no problem found")
                      : problems == 1 ? QStringLiteral("1 problem found")
                                      : QStringLiteral("%1 problems found").arg(problems);
    if (notChecked > 0)
        summary += notChecked == 1
                       ? QStringLiteral("; 1 check could not be made here")
                       : QStringLiteral("; %1 checks could not be made here").arg(notChecked);
    *report += summary + QLatin1Char('\n');
    return problems == 0 ? 0 : 1;
}
