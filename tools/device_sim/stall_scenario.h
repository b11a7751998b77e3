#pragma once

#include "sim_clock.h"

#include <optional>

// --stall: the device does not read the line for a while after the port is
// first opened (or never, for an infinite stall), so what the panel sends
// piles up in the line; it is all decoded once reading resumes.
class StallScenario
{
public:
    // seconds > 0; infinity holds the line for good.
    explicit StallScenario(double seconds);

    // Whether the device leaves the line unread now.
    bool holdsLine() const { return !m_over; }
    void onPortOpened(SimTime now);
    // Resumes reading once the stall has run out.
    void onTimer(SimTime now);

    std::optional<SimTime> nextDeadline() const;

private:
    double m_seconds;
    std::optional<SimTime> m_firstOpenedAt;
    bool m_over = false;
};
