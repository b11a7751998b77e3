/*
 * Runs the simulated device as one poll loop over the stop-signal descriptor, the port watch, the
 * line's master end and, in the foreground, the terminal. Each turn first fires timers that are
 * due, then waits until the earliest deadline any part reports, then handles what became ready.
 * Reports and flood noise share one output queue. The port's presence decides whether reports are
 * sent and when the once and flood traffic starts, and a closed port drops both the panel's unread
 * bytes and the queue. The loop ends at the first exit code set, by a signal or by the once
 * scenario finishing; a failed poll returns 1 directly.
 */
#include "simulator.h"

#include "console_log.h"
#include "pty_line.h"
#include "stop_signals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <random>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Reports are small; a backlog this big means the panel is not reading, and
// piling up more would only hand it stale states later.
constexpr std::size_t kReportBacklogLimit = 4096;
// Per loop turn, so signals and the watch are never starved by a fast line.
constexpr std::size_t kReadBudget = 64 * 1024;
// The panel writes a command in one go; a start left alone this long was cut.
constexpr auto kPartialGiveUp = 1s;
// How long the line is left out of the poll after a hang-up, an error, or a failed read or write.
constexpr auto kLineRetry = 100ms;
// How often a terminal in the background is checked again for being in front.
constexpr auto kTerminalRecheck = 1s;

// Names the three stop signals for the log; any other number is logged as "a signal".
const char *signalName(int sig)
{
    switch (sig) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

} // namespace

Simulator::Simulator(const SimOptions &options, PtyLine &line, StopSignals &stop)
    : m_period(options.period), m_line(line), m_stop(stop), m_watching(line.watchFd() >= 0),
      m_port(options.delay)
{
    // The keyboard is listened to only without --once and when stdin is a terminal.
    m_terminal = !options.once && ::isatty(STDIN_FILENO);
    if (options.once)
        m_once.emplace(*options.once, m_bank, m_line);
    if (options.floodBytes > 0)
        m_flood.emplace(options.floodBytes, options.reportEvery, std::random_device{}(), m_bank);
    if (options.stall > 0)
        m_stall.emplace(options.stall);
}

int Simulator::run()
{
    const SimTime start = SimClock::now();
    // Without the watch no open can be seen, so the port counts as open from the start and its
    // settle time runs from now.
    if (!m_watching) {
        std::fprintf(
            stderr,
            "relaypanel-sim: cannot watch the port for opens; treating it as open from now on\n");
        m_port.takeAsOpen(start);
        onPortOpened(start);
    }
    // The first toggle comes one period after start, not at once.
    if (m_period > 0)
        m_nextToggle = start + simSeconds(m_period);

    while (!m_exitCode) {
        SimTime now = SimClock::now();
        runTimers(now);
        if (m_once && m_once->done())
            m_exitCode = 0;
        if (m_exitCode)
            break;

        enum { Stop, Watch, Line, Terminal, Count };
        pollfd fds[Count] = {};
        fds[Stop] = {m_stop.fd(), POLLIN, 0};
        // A negative descriptor makes poll skip that entry; this is how absent or held sources are
        // left out.
        fds[Watch] = {m_watching ? m_line.watchFd() : -1, POLLIN, 0};
        const bool takeInput = reading();
        // POLLOUT is asked for only with output queued or more flood to come, and no write retry
        // pending, so a writable line does not wake the loop for nothing.
        const bool writing = m_queue.wantsRoom(m_flood && m_flood->wantsToWrite(now, m_port));
        const short lineEvents = short((takeInput ? POLLIN : 0) | (writing ? POLLOUT : 0));
        // During a line retry the master is left out entirely, reads included.
        fds[Line] = {m_lineRetryAt ? -1 : m_line.masterFd(), lineEvents, 0};
        fds[Terminal] = {terminalUsable() ? STDIN_FILENO : -1, POLLIN, 0};

        const int r = ::poll(fds, Count, pollTimeoutMs(now));
        if (r < 0 && errno != EINTR) {
            std::fprintf(stderr, "relaypanel-sim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        now = SimClock::now();
        // On a timeout or EINTR only the timers act, at the start of the next turn.
        if (r <= 0)
            continue;

        // A stop takes priority over anything else that became ready in the same turn.
        if (fds[Stop].revents) {
            logEvent(std::string("stopping on ") + signalName(m_stop.take()));
            m_exitCode = 0;
            break;
        }
        if (fds[Watch].revents)
            onPortEvents(now);
        const short lr = fds[Line].revents;
        // A hang-up or error also goes to the read, so the read can meet the failure and set the
        // retry.
        if (takeInput && (lr & (POLLIN | POLLHUP | POLLERR)))
            readFromPanel(now);
        // Not expected while a slave is held, but a hang-up must never spin.
        if (lr & (POLLHUP | POLLERR | POLLNVAL))
            m_lineRetryAt = now + kLineRetry;
        if (lr & POLLOUT)
            writeToPanel(now);
        if (fds[Terminal].revents)
            onTerminalInput(fds[Terminal].revents);
        if (m_once && m_once->done())
            m_exitCode = 0;
    }
    return *m_exitCode;
}

void Simulator::onPortEvents(SimTime now)
{
    // Events are applied in the order inotify gave them; after all of them, the once read check
    // and the traffic start run once.
    for (PtyLine::PortEvent ev : m_line.takePortEvents()) {
        switch (ev) {
        case PtyLine::PortEvent::Opened:
            if (m_port.opened(now))
                onPortOpened(now);
            break;
        case PtyLine::PortEvent::Closed:
            if (m_port.closed())
                onPortClosed();
            break;
        case PtyLine::PortEvent::Read:
            if (m_once)
                m_once->onPanelRead();
            break;
        // After an overflow, opens and closes no longer pair up; takeAsOpen counts an open only if
        // the port was taken as closed.
        case PtyLine::PortEvent::Overflow:
            logEvent("lost count of the port's opens; taking it as open");
            if (m_port.takeAsOpen(now))
                onPortOpened(now);
            break;
        }
    }
    confirmOnceRead(now);
    startTrafficIfSettled(now);
}

void Simulator::onPortOpened(SimTime now)
{
    logEvent("port opened");
    if (m_stall)
        m_stall->onPortOpened(now);
}

void Simulator::onPortClosed()
{
    logEvent("port closed");
    // A command cut off by the close is flushed and logged now, rather than joined to bytes after
    // the next open.
    logDecoded(m_decoder.flush());
    // What the panel did not read is gone with its port, as on a real line.
    m_line.discardUnread();
    // Clearing drops even a piece that was partly written.
    m_queue.clear();
    // The flood gets the same call as after a complete write, since nothing of its output is
    // queued any more.
    if (m_flood)
        m_flood->onOutputDrained();
    if (m_once)
        m_once->onPortClosed();
}

void Simulator::readFromPanel(SimTime now)
{
    char buf[4096];
    // The budget is checked before each read, so one call may take up to one buffer more than
    // kReadBudget.
    for (std::size_t taken = 0; taken < kReadBudget;) {
        const ssize_t n = m_line.readLine(buf, sizeof buf);
        if (n > 0) {
            taken += std::size_t(n);
            m_lastRx = now;
            logDecoded(m_decoder.feed(std::string_view(buf, std::size_t(n))));
            continue;
        }
        // EAGAIN means nothing more for now; end of file or any other error takes the line out of
        // the poll for kLineRetry.
        if (n < 0 && errno == EAGAIN)
            return;
        m_lineRetryAt = now + kLineRetry;
        return;
    }
}

void Simulator::logDecoded(const std::vector<DecodedItem> &items)
{
    for (const DecodedItem &item : items) {
        if (item.kind == DecodedItem::Kind::Command) {
            const std::string ch = "ch" + std::to_string(item.channel);
            // apply's result decides whether the command is logged as switching the channel or as
            // ignored; the summary shows all states after it.
            if (m_bank.apply(item.channel, item.on))
                logEvent(item.bytes + ' ' + ch + ' ' + onOff(item.on) + " | " + m_bank.summary());
            else
                logEvent(item.bytes + ' ' + ch + " ignored | " + m_bank.summary());
        } else {
            const std::size_t n = item.bytes.size();
            logEvent("skipped " + std::to_string(n) + (n == 1 ? " byte \"" : " bytes \"")
                     + escapeBytes(item.bytes) + '"'
                     + (item.incomplete ? " (incomplete command)" : ""));
        }
    }
}

void Simulator::onTerminalInput(short revents)
{
    char buf[256];
    // What was typed is read and thrown away; each successful read is one toggle, so several lines
    // read together give a single report.
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
        toggleAndReport();
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    // Sent to the background between the check and the read: it is asked
    // again once in front. Anything else ends the keyboard for good, and
    // from then on only the timer reports.
    if (n < 0 && errno == EIO && !(revents & (POLLHUP | POLLERR)) && !terminalUsable())
        return;
    m_terminal = false;
}

void Simulator::runTimers(SimTime now)
{
    // An expired line retry is cleared first so that the write below can reach the line.
    if (m_lineRetryAt && now >= *m_lineRetryAt)
        m_lineRetryAt.reset();
    // A write retry that came due is acted on here, since the line is not polled for writing while
    // the retry is pending.
    if (m_queue.endRetryIfDue(now))
        writeToPanel(now);
    // A partial command is flushed once no bytes have come for kPartialGiveUp since the last read.
    if (m_decoder.pendingSize() > 0 && now - m_lastRx >= kPartialGiveUp)
        logDecoded(m_decoder.flush());
    if (m_stall)
        m_stall->onTimer(now);
    // The next toggle steps from the planned time, not from now: with a 3 s period, due at 9 s and
    // woken at 9.2 s, the next is at 12 s, so the rhythm does not drift.
    if (m_nextToggle && now >= *m_nextToggle) {
        toggleAndReport();
        *m_nextToggle += simSeconds(m_period);
        if (*m_nextToggle <= now) // woken late (suspend): no burst of catch-up reports
            *m_nextToggle = now + simSeconds(m_period);
    }
    // Traffic start and the once read check run every turn, so a settle time or the unwatched
    // hand-over delay is noticed even without a port event.
    startTrafficIfSettled(now);
    confirmOnceRead(now);
}

bool Simulator::terminalUsable() const
{
    // A read from the terminal while in the background would stop the
    // program (or fail over and over), so only the foreground listens.
    return m_terminal && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

void Simulator::startTrafficIfSettled(SimTime now)
{
    // startIfSettled sets the input before sendReport reads it, so the report carries the
    // requested value.
    if (m_once && m_once->startIfSettled(now, m_port))
        sendReport();
    if (m_flood && m_flood->startIfSettled(now, m_port))
        writeToPanel(now);
}

void Simulator::toggleAndReport()
{
    m_bank.toggleInput();
    sendReport();
}

void Simulator::sendReport()
{
    const std::string chunk = inputReportChunk(m_bank.input());
    std::string line = "report " + inputReport(m_bank.input()) + " ch12 " + onOff(m_bank.input())
                       + " | " + m_bank.summary();
    // With the port closed the report is logged and dropped, not kept for a later open.
    if (!m_port.isOpen()) {
        logEvent(line + " (not sent: port closed)");
        return;
    }
    // The limit counts everything queued, flood noise included; with 4090 bytes queued, any chunk
    // over 6 bytes is dropped.
    if (m_queue.bytes() + chunk.size() > kReportBacklogLimit) {
        logEvent(line + " (not sent: the panel is not reading)");
        return;
    }
    logEvent(line);
    m_queue.push(chunk);
    // Written at once with a fresh time, rather than waiting for the next POLLOUT.
    writeToPanel(SimClock::now());
}

void Simulator::writeToPanel(SimTime now)
{
    if (m_lineRetryAt)
        return;
    // The flood is asked with the time at each call, since one writeTo can loop over many pieces.
    const OutputQueue::Refill refill = [this]() -> std::optional<std::string> {
        if (!m_flood)
            return std::nullopt;
        return m_flood->nextPiece(SimClock::now(), m_port);
    };
    switch (m_queue.writeTo(m_line, now, refill)) {
    case OutputQueue::WriteResult::Written:
        break;
    case OutputQueue::WriteResult::Held:
        return;
    case OutputQueue::WriteResult::LineFailed:
        m_lineRetryAt = now + kLineRetry;
        return;
    }
    // Written with bytes left means the line filled or the budget ran out; the scenarios hear of a
    // drain only once the whole queue went out.
    if (!m_queue.empty())
        return;
    if (m_flood)
        m_flood->onOutputDrained();
    if (m_once)
        m_once->onOutputDrained(now);
}

void Simulator::confirmOnceRead(SimTime now)
{
    if (m_once)
        m_once->confirmRead(now);
}

int Simulator::pollTimeoutMs(SimTime now) const
{
    std::optional<SimTime> next;
    auto consider = [&next](std::optional<SimTime> t) {
        if (t && (!next || *t < *next))
            next = t;
    };
    consider(m_nextToggle);
    consider(m_lineRetryAt);
    consider(m_queue.nextDeadline());
    if (m_once)
        consider(m_once->nextDeadline(now, m_port));
    if (m_flood)
        consider(m_flood->nextDeadline(now, m_port));
    if (m_stall)
        consider(m_stall->nextDeadline());
    if (m_decoder.pendingSize() > 0)
        consider(m_lastRx + kPartialGiveUp);
    // A terminal in the background is rechecked every kTerminalRecheck, since no descriptor tells
    // when it comes to the front.
    if (m_terminal && !terminalUsable())
        consider(now + kTerminalRecheck);
    // -1 makes poll wait with no timeout, until the next descriptor event.
    if (!next)
        return -1;
    if (*next <= now)
        return 0;
    // Rounded up: waking a fraction early would only spin until the deadline.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(*next - now).count();
    // A deadline 2301 microseconds ahead gives (2301 + 999) / 1000 = 3 ms; far deadlines are
    // capped at INT_MAX.
    return int(std::min<long long>((us + 999) / 1000, INT_MAX));
}
