/*
 * Runs the flood scenario against the simulated port. After the port settles, the noise source is
 * asked for noise 1024 bytes at a time. When that source says a report is due, the input channel
 * is flipped and a report chunk goes out instead. startIfSettled must succeed before nextPiece
 * yields anything. onOutputDrained logs the totals once the noise has finished.
 */
#include "flood_scenario.h"

#include "channel_bank.h"
#include "console_log.h"
#include "port_presence.h"

namespace {

constexpr std::size_t kNoisePiece = 1024;

} // namespace

FloodScenario::FloodScenario(std::uint64_t noiseBytes, std::uint64_t reportEvery,
                             std::uint32_t seed, ChannelBank &bank)
    : m_noiseBytes(noiseBytes), m_reportEvery(reportEvery), m_noise(noiseBytes, reportEvery, seed),
      m_bank(bank)
{}

bool FloodScenario::startIfSettled(SimTime now, const PortPresence &port)
{
    // This returns true only on the call that starts the flood; calls made earlier or later return
    // false.
    if (m_started || !port.settled(now))
        return false;
    m_started = true;
    std::string what = "flood: " + std::to_string(m_noiseBytes) + " bytes of noise";
    if (m_reportEvery > 0)
        what += ", a report every " + std::to_string(m_reportEvery);
    logEvent(what);
    return true;
}

bool FloodScenario::wantsToWrite(SimTime now, const PortPresence &port) const
{
    return m_started && !m_noise.finished() && port.settled(now);
}

std::optional<std::string> FloodScenario::nextPiece(SimTime now, const PortPresence &port)
{
    if (!wantsToWrite(now, port))
        return std::nullopt;
    if (m_noise.reportDue()) {
        // The input flips before the chunk is built, so successive reports alternate between on
        // and off.
        m_bank.toggleInput();
        m_noise.reportSent();
        return inputReportChunk(m_bank.input());
    }
    return m_noise.takeNoise(kNoisePiece);
}

void FloodScenario::onOutputDrained()
{
    // m_doneReported keeps the summary to one line, however often the output drains.
    if (!m_started || m_doneReported || !m_noise.finished())
        return;
    m_doneReported = true;
    logEvent("flood done: " + std::to_string(m_noise.noiseSent()) + " bytes of noise, "
             + std::to_string(m_noise.reportsSent()) + " reports | " + m_bank.summary());
}

std::optional<SimTime> FloodScenario::nextDeadline(SimTime now, const PortPresence &port) const
{
    if (m_noise.finished())
        return std::nullopt;
    return port.settlesAt(now);
}
