#pragma once

#include "sim_clock.h"

#include <optional>

class ChannelBank;
class PortPresence;
class PtyLine;

// --once: one report of the input, sent when the port has settled; done once
// the panel has read it. A port closed before that takes the report with
// it, so it is sent again after the next open.
class OnceScenario
{
public:
    OnceScenario(bool input, ChannelBank &bank, const PtyLine &line);

    // True when the report is to be sent now: the input is set to the
    // value to report, and the scenario waits for it to be written.
    bool startIfSettled(SimTime now, const PortPresence &port);
    // The device's output has all been written.
    void onOutputDrained(SimTime now);
    // The panel read from the port (seen only where reads are watched).
    void onPanelRead();
    void onPortClosed();
    // Looks whether the panel has taken the report off the line.
    void confirmRead(SimTime now);

    std::optional<SimTime> nextDeadline(SimTime now, const PortPresence &port) const;
    bool done() const { return m_state == State::Done; }

private:
    enum class State { Waiting, Draining, Done };

    bool m_input;
    ChannelBank &m_bank;
    const PtyLine &m_line;
    bool m_watched;

    State m_state = State::Waiting;
    bool m_seenQueued = false; // the report has been seen waiting for the panel
    bool m_panelRead = false; // the panel has read since the report went out
    std::optional<SimTime> m_writtenAt;
};
