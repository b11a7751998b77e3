/*
 * Loads the D-Bus interface from its module and keeps the handle that the module's start returned
 * until destruction, when the module's finish is given that handle. start gives up, and says why
 * on stderr, when no session bus can be reached or when the module or its start symbol is missing.
 */
#include "app/bus_module_loader.h"

#include "app/program_module.h"
#include "app/session_bus_presence.h"
#include "bus/bus_module.h"
#include "common/stderr_line.h"

BusModuleLoader::~BusModuleLoader()
{
    // With no handle, start never succeeded, so there is nothing to finish.
    if (!m_bus)
        return;
    const auto finish = reinterpret_cast<bus_module::Finish>(
        m_library.resolve(bus_module::finishSymbol));
    if (finish)
        finish(m_bus);
}

void BusModuleLoader::start(PanelControl &panel)
{
    if (const QString why = whyNoSessionBus(); !why.isEmpty()) {
        sayOnStderr(bus_module::noSessionBusNote(why));
        return;
    }
    QString why;
    loadProgramModule(m_library, bus_module::fileName, &why);
    const auto start = reinterpret_cast<bus_module::Start>(
        m_library.isLoaded() ? m_library.resolve(bus_module::startSymbol) : nullptr);
    if (!start) {
        sayOnStderr(QStringLiteral("the D-Bus interface's module could not be loaded; the panel "
                                   "runs without it:")
                    + why);
        return;
    }
    QString note;
    m_bus = start(&panel, &note);
    if (!note.isEmpty())
        sayOnStderr(note);
}
