#pragma once

#include "sim_clock.h"

#include <optional>

// Whether anything has the port open, and whether it has settled since it
// was last opened: the test traffic of a scenario waits for that, after every
// open, so it does not race the panel's own set-up of the line.
class PortPresence
{
public:
    explicit PortPresence(double settleSeconds);

    // True when this open is the one that opened the port.
    bool opened(SimTime now);
    // True when this close is the one that closed it.
    bool closed();
    // For when opens cannot be counted: the port is taken as open from now
    // on. True when it was closed until now.
    bool takeAsOpen(SimTime now);

    bool isOpen() const { return m_listeners > 0; }
    bool settled(SimTime now) const;
    // When the open port settles, while it has not yet.
    std::optional<SimTime> settlesAt(SimTime now) const;

private:
    SimClock::duration m_settle;
    int m_listeners = 0;
    SimTime m_openedAt{};
};
