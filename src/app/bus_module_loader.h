#pragma once

#include <QLibrary>

class PanelControl;

// The panel's D-Bus interface, loaded from its module only where a session
// bus may be reached: a service, which has none, never maps Qt DBus.
class BusModuleLoader
{
public:
    BusModuleLoader() = default;
    ~BusModuleLoader();
    BusModuleLoader(const BusModuleLoader &) = delete;
    BusModuleLoader &operator=(const BusModuleLoader &) = delete;

    // Puts panel on the session bus. Without one, or with the name taken,
    // the panel still runs; stderr says where it is reachable. panel
    // outlives this object.
    void start(PanelControl &panel);

private:
    QLibrary m_library;
    void *m_bus = nullptr;
};
