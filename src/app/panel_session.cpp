#include "app/panel_session.h"

#include "app/bus_module_loader.h"
#include "app/headless_panel.h"
#include "app/program_start.h"
#include "app/service_notifier.h"
#include "common/on_off.h"
#include "panel/panel.h"

#include <QCoreApplication>

#include <csignal>
#include <memory>

PanelSession::PanelSession(ProgramStart &start)
    : m_start(start), m_record(start.recordTarget().sink()),
      // A signal ends the panel the way closing its window does.
      m_signals({SIGTERM, SIGINT, SIGHUP})
{
    m_record.setConfiguredDevice(start.atStart()[SettingKey::Port].value);
    // Before the first line: the bridge publishes the lines from the start.
    m_plant = std::make_unique<PlantModuleLoader>(start.atStart(), m_record);
    m_record.started(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
}

bool PanelSession::endedBeforeThePanel()
{
    const int early = UnixSignals::caught();
    if (early)
        m_record.exited(UnixSignals::name(early));
    return early != 0;
}

int PanelSession::run(Panel &panel, const End &end, bool headless,
                      const std::function<void()> &show)
{
    QObject::connect(&m_signals, &UnixSignals::received, &panel,
                     [&end](int number) { end(0, UnixSignals::name(number)); });
    ServiceNotifier serviceManager(panel);
    if (!panel.portOpen())
        serviceManager.grabRefused(panel.CommPortDriver1->LastFailure().reason());
    std::unique_ptr<HeadlessPanel> unattended;
    if (headless) {
        unattended = std::make_unique<HeadlessPanel>(panel, m_record, end);
        // A service that cannot have its device has failed: the reason is
        // on stderr already, and the manager may try again.
        if (!panel.portOpen()) {
            end(1, QStringLiteral("first grab refused"));
            return 1;
        }
    } else if (show) {
        show();
    }

    // Without a session bus (over SSH, a bare session) or with the name
    // taken, the panel still runs; the terminal says where it is reachable.
    BusModuleLoader bus;
    if (parseOnOff(m_start.atStart()[SettingKey::Bus].value).value_or(true))
        bus.start(panel);

    // After the panel: the bridge publishes its state. Nothing about the
    // broker keeps the panel from starting.
    m_plant->start(panel);
    const int status = QCoreApplication::exec();
    m_plant->finish();
    return status;
}
