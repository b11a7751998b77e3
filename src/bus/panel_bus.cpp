/*
 * Publishes the panel on the session bus in order: register the object, with a PanelAdaptor as its
 * child, then try for the well-known name without queueing. publish() reports how far it got and
 * leaves a note when it falls short of the name. The destructor undoes only what was done.
 */
#include "bus/panel_bus.h"

#include "bus/bus_module.h"
#include "bus/bus_names.h"
#include "bus/panel_adaptor.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>

PanelBus::PanelBus(PanelControl &panel)
    : m_panel(panel), m_connection(QDBusConnection::sessionBus())
{}

PanelBus::~PanelBus()
{
    // With no connection, publish() registered nothing, so there is nothing to undo.
    if (!m_connection.isConnected())
        return;
    if (m_ownsName)
        m_connection.unregisterService(QLatin1String(BusNames::service));
    m_connection.unregisterObject(QLatin1String(BusNames::path));
}

PanelBus::Reach PanelBus::publish()
{
    if (!m_connection.isConnected()) {
        m_note = bus_module::noSessionBusNote(m_connection.lastError().message());
        return Reach::Unreachable;
    }
    const QString path = QLatin1String(BusNames::path);
    // The adaptor must exist before registerObject, which exports the adaptors m_object already
    // has; as its child, it is deleted with m_object.
    new PanelAdaptor(&m_object, m_panel, m_connection, path);
    if (!m_connection.registerObject(path, &m_object, QDBusConnection::ExportAdaptors)) {
        m_note = QStringLiteral("cannot register %1 on the session bus (%2); the panel runs "
                                "without its D-Bus interface")
                     .arg(path, m_connection.lastError().message());
        return Reach::Unreachable;
    }
    const QString name = QLatin1String(BusNames::service);
    // Not queued: a panel that gets the name later, when the first one ends,
    // would change what a script reaches behind its back.
    m_ownsName = m_connection.registerService(name);
    if (m_ownsName)
        return Reach::Named;
    QString holder;
    if (const QDBusConnectionInterface *bus = m_connection.interface()) {
        const QDBusReply<uint> pid = bus->servicePid(name);
        // The pid is only a hint in the note; when it cannot be learnt, the note leaves it out.
        if (pid.isValid())
            holder = QStringLiteral(" (pid %1)").arg(pid.value());
    }
    m_note = QStringLiteral("the bus name %1 is taken%2; this panel's D-Bus interface is at %3 %4")
                 .arg(name, holder, m_connection.baseService(), path);
    return Reach::UniqueNameOnly;
}
