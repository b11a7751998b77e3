#include "once_scenario.h"

#include "channel_bank.h"
#include "console_log.h"
#include "port_presence.h"
#include "pty_line.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kReadRecheck = 100ms;
// Without the port watch a read by the panel cannot be seen; give the
// kernel this long to hand the bytes over before trusting an empty queue.
constexpr auto kUnwatchedHandOver = 200ms;

} // namespace

OnceScenario::OnceScenario(bool input, ChannelBank &bank, const PtyLine &line)
    : m_input(input), m_bank(bank), m_line(line), m_watched(line.watchFd() >= 0)
{}

bool OnceScenario::startIfSettled(SimTime now, const PortPresence &port)
{
    if (m_state != State::Waiting || !port.settled(now))
        return false;
    m_bank.setInput(m_input);
    m_state = State::Draining;
    m_seenQueued = m_panelRead = false;
    m_writtenAt.reset();
    return true;
}

void OnceScenario::onOutputDrained(SimTime now)
{
    if (m_state != State::Draining || m_writtenAt)
        return;
    m_writtenAt = now;
    confirmRead(now);
}

void OnceScenario::onPanelRead()
{
    if (m_state == State::Draining && m_writtenAt)
        m_panelRead = true;
}

void OnceScenario::onPortClosed()
{
    if (m_state != State::Draining)
        return;
    logEvent("the report was not read; sending it again once the port is reopened");
    m_state = State::Waiting;
}

void OnceScenario::confirmRead(SimTime now)
{
    if (m_state != State::Draining || !m_writtenAt)
        return;
    if (m_line.unreadByPanel() > 0) {
        m_seenQueued = true;
        return;
    }
    // The kernel hands written bytes over a moment later, so an empty queue
    // alone may only mean they are not there yet.
    const bool handedOver = m_seenQueued || m_panelRead
                            || (!m_watched && now - *m_writtenAt >= kUnwatchedHandOver);
    if (!handedOver)
        return;
    logEvent("report read by the panel; exiting");
    m_state = State::Done;
}

std::optional<SimTime> OnceScenario::nextDeadline(SimTime now, const PortPresence &port) const
{
    switch (m_state) {
    case State::Waiting:
        return port.settlesAt(now);
    case State::Draining:
        return m_writtenAt ? std::optional<SimTime>(now + kReadRecheck) : std::nullopt;
    case State::Done:
        break;
    }
    return std::nullopt;
}
