/*
 * Times a read stall from the first port open to a fixed deadline; onTimer ends it once the event
 * loop's clock reaches nextDeadline.
 */
#include "stall_scenario.h"

#include "console_log.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

std::string secondsText(double s)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

} // namespace

StallScenario::StallScenario(double seconds) : m_seconds(seconds)
{}

void StallScenario::onPortOpened(SimTime now)
{
    // Reopening the port later never restarts the stall.
    if (m_firstOpenedAt)
        return;
    m_firstOpenedAt = now;
    logEvent(std::isinf(m_seconds) ? std::string("not reading the line")
                                   : "not reading the line for " + secondsText(m_seconds) + " s");
}

void StallScenario::onTimer(SimTime now)
{
    const std::optional<SimTime> due = nextDeadline();
    if (!due || now < *due)
        return;
    m_over = true;
    logEvent("reading the line again");
}

std::optional<SimTime> StallScenario::nextDeadline() const
{
    // No deadline while over, infinite, or before any open, so an infinite stall never ends.
    if (m_over || std::isinf(m_seconds) || !m_firstOpenedAt)
        return std::nullopt;
    return *m_firstOpenedAt + simSeconds(m_seconds);
}
