#pragma once

#include "panel_control/panel_control.h"

#include <QObject>
#include <QTimer>

// Tells the service manager how the panel is doing, by systemd's notify
// protocol: ready once the first grab has succeeded, a status line naming
// the device at every grab, release and loss, a watchdog ping from the event
// loop itself (so a stuck loop is restarted), and stopping when the close
// begins. Without NOTIFY_SOCKET in the environment it does nothing.
class ServiceNotifier : public QObject, private PanelObserver
{
    Q_OBJECT
public:
    // panel outlives the notifier. Says ready at once if the port is open.
    explicit ServiceNotifier(PanelControl &panel, QObject *parent = nullptr);
    ~ServiceNotifier() override;

    // The first grab was refused, for reason: the manager's status says why
    // before the panel goes on, or ends.
    void grabRefused(const QString &reason);

private:
    void portChanged() override;
    void portLost() override;
    void closing() override;
    void notify(const QString &state);

    PanelControl &m_panel;
    QTimer m_watchdog;
    bool m_ready = false;
};
