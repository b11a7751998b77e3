#include "simulator.h"

#include "console_log.h"
#include "pty_line.h"
#include "stop_signals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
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
constexpr std::size_t kFloodPiece = 1024;
// Per loop turn, so signals and the watch are never starved by a fast line.
constexpr std::size_t kIoBudget = 64 * 1024;
// The panel writes a command in one go; a start left alone this long was cut.
constexpr auto kPartialGiveUp = 1s;
constexpr auto kDrainRecheck = 100ms;
constexpr auto kWriteRetry = 10ms;
constexpr auto kLineRetry = 100ms;
constexpr auto kTerminalRecheck = 1s;
// Without the port watch a read by the panel cannot be seen; give the
// kernel this long to hand the bytes over before trusting an empty queue.
constexpr auto kUnwatchedHandOver = 200ms;

std::chrono::steady_clock::duration seconds(double s)
{
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

std::string secondsText(double s)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", s);
    return buf;
}

const char *signalName(int sig)
{
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

} // namespace

Simulator::Simulator(const SimOptions &options, PtyLine &line, StopSignals &stop)
    : m_opt(options), m_line(line), m_stop(stop)
{
    m_watching = m_line.watchFd() >= 0;
    m_terminal = !m_opt.once && ::isatty(STDIN_FILENO);
    if (m_opt.floodBytes > 0)
        m_flood = std::make_unique<NoiseSource>(m_opt.floodBytes, m_opt.reportEvery, std::random_device{}());
    if (m_opt.once)
        m_once = OnceState::Waiting;
}

Simulator::~Simulator() = default;

int Simulator::run()
{
    const TimePoint start = Clock::now();
    if (!m_watching) {
        std::fprintf(stderr, "relaypanel-sim: cannot watch the port for opens; treating it as open from now on\n");
        m_listeners = 1;
        onPortOpened(start);
    }
    if (m_opt.period > 0)
        m_nextToggle = start + seconds(m_opt.period);

    while (!m_exitCode) {
        TimePoint now = Clock::now();
        runTimers(now);
        if (m_exitCode)
            break;

        enum { Stop, Watch, Line, Terminal, Count };
        pollfd fds[Count] = {};
        fds[Stop] = {m_stop.fd(), POLLIN, 0};
        fds[Watch] = {m_watching ? m_line.watchFd() : -1, POLLIN, 0};
        const bool reading = !stalled();
        const bool floodWants = m_flood && m_floodStarted && !m_flood->finished() && settled(now);
        const bool writing = !m_writeRetryAt && (!m_out.empty() || floodWants);
        short lineEvents = short((reading ? POLLIN : 0) | (writing ? POLLOUT : 0));
        fds[Line] = {m_lineRetryAt ? -1 : m_line.masterFd(), lineEvents, 0};
        fds[Terminal] = {terminalUsable() ? STDIN_FILENO : -1, POLLIN, 0};

        const int r = ::poll(fds, Count, pollTimeoutMs(now));
        if (r < 0 && errno != EINTR) {
            std::fprintf(stderr, "relaypanel-sim: poll: %s\n", std::strerror(errno));
            return 1;
        }
        now = Clock::now();
        if (r <= 0)
            continue;

        if (fds[Stop].revents) {
            logEvent(std::string("stopping on ") + signalName(m_stop.take()));
            m_exitCode = 0;
            break;
        }
        if (fds[Watch].revents)
            onPortEvents(now);
        const short lr = fds[Line].revents;
        if (reading && (lr & (POLLIN | POLLHUP | POLLERR)))
            readFromPanel(now);
        // Not expected while a slave is held, but a hang-up must never spin.
        if (lr & (POLLHUP | POLLERR | POLLNVAL))
            m_lineRetryAt = now + kLineRetry;
        if (lr & POLLOUT)
            writeToPanel(now);
        if (fds[Terminal].revents)
            onTerminalInput(fds[Terminal].revents);
    }
    return *m_exitCode;
}

void Simulator::onPortEvents(TimePoint now)
{
    for (PtyLine::PortEvent ev : m_line.takePortEvents()) {
        switch (ev) {
        case PtyLine::PortEvent::Opened:
            if (m_listeners++ == 0)
                onPortOpened(now);
            break;
        case PtyLine::PortEvent::Closed:
            if (m_listeners > 0 && --m_listeners == 0)
                onPortClosed();
            break;
        case PtyLine::PortEvent::Read:
            if (m_once == OnceState::Draining && m_onceWrittenAt)
                m_oncePanelRead = true;
            break;
        case PtyLine::PortEvent::Overflow:
            logEvent("lost count of the port's opens; taking it as open");
            if (m_listeners == 0) {
                m_listeners = 1;
                onPortOpened(now);
            }
            break;
        }
    }
    checkOnceDrained(now);
    startTrafficIfSettled(now);
}

void Simulator::onPortOpened(TimePoint now)
{
    m_openedAt = now;
    logEvent("port opened");
    if (m_firstOpenedAt)
        return;
    m_firstOpenedAt = now;
    if (m_opt.stall > 0) {
        logEvent(std::isinf(m_opt.stall) ? std::string("not reading the line")
                                         : "not reading the line for " + secondsText(m_opt.stall) + " s");
    }
}

void Simulator::onPortClosed()
{
    logEvent("port closed");
    logDecoded(m_decoder.flush());
    // What the panel did not read is gone with its port, as on a real line.
    m_line.discardUnread();
    m_out.clear();
    m_outBytes = 0;
    noteFloodDone();
    if (m_once == OnceState::Draining) {
        logEvent("the report was not read; sending it again once the port is reopened");
        m_once = OnceState::Waiting;
    }
}

void Simulator::readFromPanel(TimePoint now)
{
    char buf[4096];
    for (std::size_t taken = 0; taken < kIoBudget;) {
        const ssize_t n = m_line.readLine(buf, sizeof buf);
        if (n > 0) {
            taken += std::size_t(n);
            m_lastRx = now;
            logDecoded(m_decoder.feed(std::string_view(buf, std::size_t(n))));
            continue;
        }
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
            if (m_bank.apply(item.channel, item.on))
                logEvent(item.bytes + ' ' + ch + ' ' + onOff(item.on) + " | " + m_bank.summary());
            else
                logEvent(item.bytes + ' ' + ch + " ignored | " + m_bank.summary());
        } else {
            const std::size_t n = item.bytes.size();
            logEvent("skipped " + std::to_string(n) + (n == 1 ? " byte \"" : " bytes \"")
                     + escapeBytes(item.bytes) + '"' + (item.incomplete ? " (incomplete command)" : ""));
        }
    }
}

void Simulator::onTerminalInput(short revents)
{
    char buf[256];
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

void Simulator::runTimers(TimePoint now)
{
    if (m_lineRetryAt && now >= *m_lineRetryAt)
        m_lineRetryAt.reset();
    if (m_writeRetryAt && now >= *m_writeRetryAt) {
        m_writeRetryAt.reset();
        writeToPanel(now);
    }
    if (m_decoder.pendingSize() > 0 && now - m_lastRx >= kPartialGiveUp)
        logDecoded(m_decoder.flush());
    if (m_opt.stall > 0 && !m_stallOver && !std::isinf(m_opt.stall) && m_firstOpenedAt
        && now >= *m_firstOpenedAt + seconds(m_opt.stall)) {
        m_stallOver = true;
        logEvent("reading the line again");
    }
    if (m_nextToggle && now >= *m_nextToggle) {
        toggleAndReport();
        *m_nextToggle += seconds(m_opt.period);
        if (*m_nextToggle <= now) // woken late (suspend): no burst of catch-up reports
            *m_nextToggle = now + seconds(m_opt.period);
    }
    startTrafficIfSettled(now);
    if (m_once == OnceState::Draining)
        checkOnceDrained(now);
}

bool Simulator::settled(TimePoint now) const
{
    return portOpen() && now >= m_openedAt + seconds(m_opt.delay);
}

bool Simulator::stalled() const
{
    return m_opt.stall > 0 && !m_stallOver;
}

bool Simulator::terminalUsable() const
{
    // A read from the terminal while in the background would stop the
    // program (or fail over and over), so only the foreground listens.
    return m_terminal && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

void Simulator::startTrafficIfSettled(TimePoint now)
{
    if (!settled(now))
        return;
    if (m_once == OnceState::Waiting) {
        m_bank.setInput(*m_opt.once);
        m_once = OnceState::Draining;
        m_onceQueued = m_oncePanelRead = false;
        m_onceWrittenAt.reset();
        sendReport();
    }
    if (m_flood && !m_floodStarted) {
        m_floodStarted = true;
        std::string what = "flood: " + std::to_string(m_opt.floodBytes) + " bytes of noise";
        if (m_opt.reportEvery > 0)
            what += ", a report every " + std::to_string(m_opt.reportEvery);
        logEvent(what);
        writeToPanel(now);
    }
}

void Simulator::toggleAndReport()
{
    m_bank.toggleInput();
    sendReport();
}

void Simulator::sendReport()
{
    const std::string chunk = inputReportChunk(m_bank.input());
    std::string line = "report " + inputReport(m_bank.input()) + " ch12 " + onOff(m_bank.input()) + " | "
                       + m_bank.summary();
    if (!portOpen()) {
        logEvent(line + " (not sent: port closed)");
        return;
    }
    if (m_outBytes + chunk.size() > kReportBacklogLimit) {
        logEvent(line + " (not sent: the panel is not reading)");
        return;
    }
    logEvent(line);
    m_out.push_back(chunk);
    m_outBytes += chunk.size();
    writeToPanel(Clock::now());
}

void Simulator::refillFlood()
{
    if (!m_flood || !m_floodStarted || m_flood->finished() || !settled(Clock::now()))
        return;
    std::string piece;
    if (m_flood->reportDue()) {
        m_bank.toggleInput();
        piece = inputReportChunk(m_bank.input());
        m_flood->reportSent();
    } else {
        piece = m_flood->takeNoise(kFloodPiece);
    }
    m_outBytes += piece.size();
    m_out.push_back(std::move(piece));
}

void Simulator::writeToPanel(TimePoint now)
{
    if (m_writeRetryAt || m_lineRetryAt)
        return;
    bool progress = false;
    for (std::size_t budget = kIoBudget; budget > 0;) {
        if (m_out.empty())
            refillFlood();
        if (m_out.empty())
            break;
        std::string &piece = m_out.front();
        const ssize_t n = m_line.writeLine(piece.data(), piece.size());
        if (n > 0) {
            progress = true;
            m_outBytes -= std::size_t(n);
            budget -= std::min(budget, std::size_t(n));
            if (std::size_t(n) == piece.size()) {
                m_out.pop_front();
                continue;
            }
            piece.erase(0, std::size_t(n));
            break; // the line is full for now
        }
        if (n < 0 && errno == EAGAIN) {
            // The line said it had room and took nothing twice in a row:
            // wait a little instead of asking again at once.
            if (m_writeStuck)
                m_writeRetryAt = now + kWriteRetry;
            m_writeStuck = true;
            return;
        }
        if (n == 0)
            m_writeRetryAt = now + kWriteRetry;
        else
            m_lineRetryAt = now + kLineRetry;
        return;
    }
    if (progress)
        m_writeStuck = false;

    noteFloodDone();
    if (m_once == OnceState::Draining && !m_onceWrittenAt && m_out.empty()) {
        m_onceWrittenAt = now;
        checkOnceDrained(now);
    }
}

void Simulator::noteFloodDone()
{
    if (m_flood && m_floodStarted && !m_floodDone && m_flood->finished() && m_out.empty()) {
        m_floodDone = true;
        logEvent("flood done: " + std::to_string(m_flood->noiseSent()) + " bytes of noise, "
                 + std::to_string(m_flood->reportsSent()) + " reports | " + m_bank.summary());
    }
}

void Simulator::checkOnceDrained(TimePoint now)
{
    if (m_once != OnceState::Draining || !m_onceWrittenAt)
        return;
    const int unread = m_line.unreadByPanel();
    if (unread > 0) {
        m_onceQueued = true;
        return;
    }
    // The kernel hands written bytes over a moment later, so an empty queue
    // alone may only mean they are not there yet.
    const bool handedOver = m_onceQueued || m_oncePanelRead
                            || (!m_watching && now - *m_onceWrittenAt >= kUnwatchedHandOver);
    if (!handedOver)
        return;
    logEvent("report read by the panel; exiting");
    m_once = OnceState::Done;
    m_exitCode = 0;
}

int Simulator::pollTimeoutMs(TimePoint now) const
{
    std::optional<TimePoint> next;
    auto consider = [&next](std::optional<TimePoint> t) {
        if (t && (!next || *t < *next))
            next = t;
    };
    consider(m_nextToggle);
    consider(m_writeRetryAt);
    consider(m_lineRetryAt);
    // Test traffic waits for the port to settle, also after a reopen.
    if (portOpen() && !settled(now) && (m_once == OnceState::Waiting || (m_flood && !m_flood->finished())))
        consider(m_openedAt + seconds(m_opt.delay));
    if (m_opt.stall > 0 && !m_stallOver && !std::isinf(m_opt.stall) && m_firstOpenedAt)
        consider(*m_firstOpenedAt + seconds(m_opt.stall));
    if (m_decoder.pendingSize() > 0)
        consider(m_lastRx + kPartialGiveUp);
    if (m_once == OnceState::Draining && m_onceWrittenAt)
        consider(now + kDrainRecheck);
    if (m_terminal && !terminalUsable())
        consider(now + kTerminalRecheck);
    if (!next)
        return -1;
    if (*next <= now)
        return 0;
    // Rounded up: waking a fraction early would only spin until the deadline.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(*next - now).count();
    return int(std::min<long long>((us + 999) / 1000, INT_MAX));
}
