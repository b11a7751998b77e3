/*
 * Counts the openers of the port and remembers when it was last opened from closed. settled()
 * turns true once the settle time has passed since that open.
 */
#include "port_presence.h"

PortPresence::PortPresence(double settleSeconds) : m_settle(simSeconds(settleSeconds))
{}

bool PortPresence::opened(SimTime now)
{
    if (m_listeners++ > 0)
        return false;
    m_openedAt = now;
    return true;
}

bool PortPresence::closed()
{
    // A close while the count is already zero is ignored, so the count never goes negative.
    return m_listeners > 0 && --m_listeners == 0;
}

bool PortPresence::takeAsOpen(SimTime now)
{
    if (m_listeners > 0)
        return false;
    m_listeners = 1;
    m_openedAt = now;
    return true;
}

bool PortPresence::settled(SimTime now) const
{
    return isOpen() && now >= m_openedAt + m_settle;
}

std::optional<SimTime> PortPresence::settlesAt(SimTime now) const
{
    if (!isOpen() || settled(now))
        return std::nullopt;
    return m_openedAt + m_settle;
}
