#pragma once

#include "channel_bank.h"
#include "command_decoder.h"
#include "noise_source.h"
#include "sim_options.h"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

class PtyLine;
class StopSignals;

// The device's event loop: one poll() over the line, the port watch, the
// terminal and the stop signals, with timers as poll timeouts. Nothing here
// waits without a descriptor or a deadline to wake it.
class Simulator
{
public:
    Simulator(const SimOptions &options, PtyLine &line, StopSignals &stop);
    ~Simulator();

    // Returns the exit status.
    int run();

private:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    enum class OnceState { Waiting, Draining, Done };

    void onPortEvents(TimePoint now);
    void onPortOpened(TimePoint now);
    void onPortClosed();
    void readFromPanel(TimePoint now);
    void logDecoded(const std::vector<DecodedItem> &items);
    void onTerminalInput(short revents);
    void runTimers(TimePoint now);
    void startTrafficIfSettled(TimePoint now);
    void toggleAndReport();
    void sendReport();
    void refillFlood();
    void noteFloodDone();
    void writeToPanel(TimePoint now);
    void checkOnceDrained(TimePoint now);
    int pollTimeoutMs(TimePoint now) const;

    bool portOpen() const { return m_listeners > 0; }
    bool settled(TimePoint now) const;
    bool stalled() const;
    bool terminalUsable() const;

    SimOptions m_opt;
    PtyLine &m_line;
    StopSignals &m_stop;

    ChannelBank m_bank;
    CommandDecoder m_decoder;
    TimePoint m_lastRx{};

    int m_listeners = 0;
    bool m_watching = false;
    TimePoint m_openedAt{};
    std::optional<TimePoint> m_firstOpenedAt;
    bool m_stallOver = false;

    std::deque<std::string> m_out; // each piece goes out in one write() if the line takes it
    std::size_t m_outBytes = 0;
    std::optional<TimePoint> m_writeRetryAt;
    bool m_writeStuck = false;
    std::optional<TimePoint> m_lineRetryAt;

    std::optional<TimePoint> m_nextToggle;

    OnceState m_once = OnceState::Done;
    bool m_onceQueued = false;   // the report has been seen waiting for the panel
    bool m_oncePanelRead = false; // the panel has read since the report went out
    std::optional<TimePoint> m_onceWrittenAt;

    std::unique_ptr<NoiseSource> m_flood;
    bool m_floodStarted = false;
    bool m_floodDone = false;

    bool m_terminal = false;
    std::optional<int> m_exitCode;
};
