/*
 * Forwards panel events to the service manager with sd_notify. Only under a manager does the
 * constructor register as the panel's observer and arm the watchdog timer; after that,
 * portChanged, portLost and closing each send a status line.
 */
#include "app/service_notifier.h"

#include <systemd/sd-daemon.h>

#include <climits>

namespace {

bool underServiceManager()
{
    return qEnvironmentVariableIsSet("NOTIFY_SOCKET");
}

} // namespace

ServiceNotifier::ServiceNotifier(PanelControl &panel, QObject *parent)
    : QObject(parent), m_panel(panel)
{
    if (!underServiceManager())
        return;
    m_panel.addObserver(this);
    // Half the manager's limit, so one late tick is not yet a restart.
    uint64_t limitUs = 0;
    if (sd_watchdog_enabled(0, &limitUs) > 0 && limitUs > 0) {
        // limitUs / 2000 turns microseconds into half the limit in milliseconds: 30000000 µs gives
        // a 15000 ms tick, and the bound keeps a limit under 2000 µs from giving a zero interval.
        m_watchdog.setInterval(int(qBound<uint64_t>(1, limitUs / 2000, INT_MAX)));
        connect(&m_watchdog, &QTimer::timeout, this, [] { sd_notify(0, "WATCHDOG=1"); });
        m_watchdog.start();
    }
    if (m_panel.portOpen())
        portChanged();
}

ServiceNotifier::~ServiceNotifier()
{
    m_panel.removeObserver(this);
}

void ServiceNotifier::portChanged()
{
    if (!m_panel.portOpen()) {
        notify(QStringLiteral("STATUS=Released %1").arg(m_panel.port()));
        return;
    }
    const QString status = QStringLiteral("STATUS=Holding %1").arg(m_panel.port());
    // READY=1 goes out with the first open port only; later grabs send the status alone.
    notify(m_ready ? status : QStringLiteral("READY=1\n") + status);
    m_ready = true;
}

void ServiceNotifier::grabRefused(const QString &reason)
{
    notify(QStringLiteral("STATUS=Cannot grab %1: %2").arg(m_panel.port(), reason));
}

void ServiceNotifier::portLost()
{
    notify(QStringLiteral("STATUS=Lost %1").arg(m_panel.port()));
}

void ServiceNotifier::closing()
{
    m_watchdog.stop();
    notify(QStringLiteral("STOPPING=1\nSTATUS=Stopping"));
}

void ServiceNotifier::notify(const QString &state)
{
    sd_notify(0, state.toUtf8().constData());
}
