#pragma once

#include <chrono>

// The one clock the device's timers run on: steady, so a change of the wall
// clock never fires or holds back a report.
using SimClock = std::chrono::steady_clock;
using SimTime = SimClock::time_point;

// Seconds as given on the command line, fractions kept.
inline SimClock::duration simSeconds(double s)
{
    return std::chrono::duration_cast<SimClock::duration>(std::chrono::duration<double>(s));
}
