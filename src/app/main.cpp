#include "app/command_line.h"
#include "app/headless_panel.h"
#include "app/plant_module_loader.h"
#include "app/service_notifier.h"
#include "app/unix_signals.h"
#include "bus/panel_bus.h"
#include "common/on_off.h"
#include "common/stderr_line.h"
#include "main_window/tform1.h"
#include "app/record_target.h"
#include "record/switching_record.h"
#include "settings/settings_resolver.h"
#include "toolkit/application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// Whether QApplication will find a window system: without one it aborts.
bool displayAvailable(const QStringList &arguments)
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
           || qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
           || arguments.contains(QStringLiteral("-platform"))
           || arguments.contains(QStringLiteral("--platform"));
}

// A signal during the start ends the panel like one after it: with its
// release and its exit line, not killed with the device held. Caught before
// the libraries' own initialisers run (the window system's take
// milliseconds), long before main().
void catchSignalsFromTheStart(int, char **, char **)
{
    UnixSignals::catchFromNow({SIGTERM, SIGINT, SIGHUP});
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const catchSignalsFirst)(int, char **, char **) =
    &catchSignalsFromTheStart;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAYPANEL_VERSION));

    // Parsed before any application object exists: QApplication aborts
    // without a display, and help, version, the port list and the settings
    // must work over SSH.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Named before the application object exists: the settings speak on
    // stderr before it does.
    QCoreApplication::setApplicationName(QFileInfo(arguments.value(0)).fileName());
    CommandLine commandLine;
    const CommandLine::Request request = commandLine.parse(arguments);
    if (request != CommandLine::Request::OpenPanel) {
        QCoreApplication app(argc, argv);
        return commandLine.answer(request);
    }

    SettingsResolver settings(commandLine.settingValues());
    const Settings atStart = settings.resolve();
    // A safety rule that cannot be read would be off: the device is not
    // touched until it is mended.
    if (!atStart.unreadable.isEmpty()) {
        for (const UnreadableSetting &bad : atStart.unreadable)
            sayOnStderr(bad.describe());
        return 2;
    }
    // Nothing may wait for a person: no window, no box, no display needed.
    const bool headless = parseOnOff(atStart[SettingKey::Headless].value).value_or(false);
    if (headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Nothing is switched unrecorded: without its record the panel does not
    // start, and the device is never opened.
    const Setting &log = atStart[SettingKey::Log];
    RecordTarget recordTarget(log, qgetenv("JOURNAL_STREAM"));
    QString error;
    if (!recordTarget.open(&error)) {
        const QString message = QStringLiteral("Cannot open the record %1 (%2, %3): %4")
                                    .arg(log.value, QStringLiteral("log="), log.origin(), error);
        sayOnStderr(message);
        if (!headless && displayAvailable(arguments)) {
            QApplication app(argc, argv);
            Application->ShowException(message);
        }
        return 1;
    }

    QApplication app(argc, argv);
    SwitchingRecord record(recordTarget.sink());
    record.setConfiguredDevice(atStart[SettingKey::Port].value);
    // Before the first line: the bridge publishes the lines from the start.
    PlantModuleLoader plant(atStart, record);
    record.started(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());

    // A signal ends the panel the way closing its window does.
    UnixSignals signalsToClose({SIGTERM, SIGINT, SIGHUP});
    // Ended before it began: the device is not even grabbed.
    if (const int early = UnixSignals::caught()) {
        record.exited(UnixSignals::name(early));
        return 0;
    }
    TForm1 form(settings, record);
    // A window that is never shown does not end the event loop when it
    // closes: the loop is ended here, with the status the service manager
    // is to see.
    const auto end = [&form](int status, const QString &how) {
        form.SetExitReason(how);
        form.close();
        QCoreApplication::exit(status);
    };
    QObject::connect(&signalsToClose, &UnixSignals::received, &form,
                     [&end](int number) { end(0, UnixSignals::name(number)); });
    ServiceNotifier serviceManager(form);
    if (!form.portOpen())
        serviceManager.grabRefused(form.CommPortDriver1->LastFailure().reason());
    std::unique_ptr<HeadlessPanel> unattended;
    if (headless) {
        unattended = std::make_unique<HeadlessPanel>(form, record, end);
        // A service that cannot have its device has failed: the reason is
        // on stderr already, and the manager may try again.
        if (!form.portOpen()) {
            end(1, QStringLiteral("first grab refused"));
            return 1;
        }
    } else {
        form.show();
    }

    // Without a session bus (over SSH, a bare session) or with the name
    // taken, the panel still runs; the terminal says where it is reachable.
    std::unique_ptr<PanelBus> bus;
    if (parseOnOff(atStart[SettingKey::Bus].value).value_or(true)) {
        bus = std::make_unique<PanelBus>(form);
        if (bus->publish() != PanelBus::Reach::Named)
            sayOnStderr(bus->note());
    }

    // After the window: the bridge publishes the window's state. Nothing
    // about the broker keeps the panel from starting.
    plant.start(form);
    const int status = app.exec();
    plant.finish();
    return status;
}
