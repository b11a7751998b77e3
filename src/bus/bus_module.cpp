/*
 * Exports the two C entry points the program finds by name: start publishes a PanelBus and hands
 * it over as an opaque pointer, and finish deletes it.
 */
#include "bus/bus_module.h"

#include "bus/panel_bus.h"

#include <type_traits>

extern "C" Q_DECL_EXPORT void *relaypanel_bus_start(PanelControl *panel, QString *note)
{
    auto *bus = new PanelBus(*panel);
    const PanelBus::Reach reach = bus->publish();
    *note = bus->note();
    // When the panel is unreachable, nothing stays published, so the bus is deleted here and the
    // caller gets null, with the note already copied out.
    if (reach == PanelBus::Reach::Unreachable) {
        delete bus;
        return nullptr;
    }
    return bus;
}

extern "C" Q_DECL_EXPORT void relaypanel_bus_finish(void *bus)
{
    delete static_cast<PanelBus *>(bus);
}

// The module's own entry points match what the program looks up.
static_assert(std::is_same_v<decltype(&relaypanel_bus_start), bus_module::Start>);
static_assert(std::is_same_v<decltype(&relaypanel_bus_finish), bus_module::Finish>);
