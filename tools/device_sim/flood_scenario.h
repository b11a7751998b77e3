#pragma once

#include "noise_source.h"
#include "sim_clock.h"

#include <cstdint>
#include <optional>
#include <string>

class ChannelBank;
class PortPresence;

// --flood: once the port has settled, noise as fast as the line takes it,
// with a real report of the input (toggling it) every N noise bytes if asked.
// The noise pauses while the port is closed and goes on once it has settled
// again after the next open.
class FloodScenario
{
public:
    FloodScenario(std::uint64_t noiseBytes, std::uint64_t reportEvery, std::uint32_t seed,
                  ChannelBank &bank);

    // True when the flood begins now, and the line is to be written.
    bool startIfSettled(SimTime now, const PortPresence &port);
    // Whether there is more to write now.
    bool wantsToWrite(SimTime now, const PortPresence &port) const;
    // The next piece to write: a report whole, or up to a piece of noise.
    std::optional<std::string> nextPiece(SimTime now, const PortPresence &port);
    // The device's output has all been written or dropped.
    void onOutputDrained();

    std::optional<SimTime> nextDeadline(SimTime now, const PortPresence &port) const;

private:
    std::uint64_t m_noiseBytes;
    std::uint64_t m_reportEvery;
    NoiseSource m_noise;
    ChannelBank &m_bank;
    bool m_started = false;
    bool m_doneReported = false;
};
