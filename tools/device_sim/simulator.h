#pragma once

#include "channel_bank.h"
#include "command_decoder.h"
#include "flood_scenario.h"
#include "once_scenario.h"
#include "output_queue.h"
#include "port_presence.h"
#include "sim_clock.h"
#include "sim_options.h"
#include "stall_scenario.h"

#include <optional>
#include <vector>

class PtyLine;
class StopSignals;

// The device's event loop: one poll() over the line, the port watch, the
// terminal and the stop signals, with timers as poll timeouts. The output
// queue and the test scenarios each say when they next need to act; the
// loop gathers those deadlines and hands them the events. Nothing here waits
// without a descriptor or a deadline to wake it.
class Simulator
{
public:
    Simulator(const SimOptions &options, PtyLine &line, StopSignals &stop);

    // Returns the exit status.
    int run();

private:
    void onPortEvents(SimTime now);
    void onPortOpened(SimTime now);
    void onPortClosed();
    void readFromPanel(SimTime now);
    void logDecoded(const std::vector<DecodedItem> &items);
    void onTerminalInput(short revents);
    void runTimers(SimTime now);
    void startTrafficIfSettled(SimTime now);
    void toggleAndReport();
    void sendReport();
    void writeToPanel(SimTime now);
    void confirmOnceRead(SimTime now);
    int pollTimeoutMs(SimTime now) const;

    bool reading() const { return !m_stall || !m_stall->holdsLine(); }
    bool terminalUsable() const;

    const double m_period;
    PtyLine &m_line;
    StopSignals &m_stop;
    const bool m_watching;

    ChannelBank m_bank;
    CommandDecoder m_decoder;
    SimTime m_lastRx{};
    PortPresence m_port;
    OutputQueue m_queue;
    std::optional<SimTime> m_lineRetryAt;
    std::optional<SimTime> m_nextToggle;

    std::optional<OnceScenario> m_once;
    std::optional<FloodScenario> m_flood;
    std::optional<StallScenario> m_stall;

    bool m_terminal = false;
    std::optional<int> m_exitCode;
};
