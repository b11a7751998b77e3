#include "app/bus_module_loader.h"

#include "app/program_module.h"
#include "bus/bus_module.h"
#include "common/stderr_line.h"

#include <QFileInfo>

namespace {

// Why no session bus can be there to connect to; empty when one may be: its
// address is set, its usual socket exists, or a display may lead to one.
QString whyNoSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        || !qEnvironmentVariableIsEmpty("DISPLAY"))
        return QString();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return QString();
    return QStringLiteral("DBUS_SESSION_BUS_ADDRESS is not set, and the runtime folder holds "
                          "no bus socket");
}

} // namespace

BusModuleLoader::~BusModuleLoader()
{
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
