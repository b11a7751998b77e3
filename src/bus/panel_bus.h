#pragma once

#include "panel_control/panel_control.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

// The panel on the session bus: its object at /org/example/relaypanel, and
// the name org.example.relaypanel while no other panel holds it. Unpublished
// on destruction.
class PanelBus
{
public:
    enum class Reach {
        Named, // by the well-known name and the unique name
        UniqueNameOnly, // another program holds the name
        Unreachable, // no session bus, or the object could not be registered
    };

    explicit PanelBus(PanelControl &panel);
    ~PanelBus();
    PanelBus(const PanelBus &) = delete;
    PanelBus &operator=(const PanelBus &) = delete;

    Reach publish();
    // For the operator's terminal when publish() did not get the name: what
    // happened and where the panel is instead. Empty when it did.
    QString note() const { return m_note; }

private:
    PanelControl &m_panel;
    QDBusConnection m_connection;
    QObject m_object;
    bool m_ownsName = false;
    QString m_note;
};
