#pragma once

#include "sim_clock.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>

class PtyLine;

// What the device has still to write toward the panel, in pieces. Each piece
// goes out in one write() when the line has room for it, so a report is
// never cut by the device itself; when the line takes only part, the rest
// stays in front and goes first once there is room again.
class OutputQueue
{
public:
    // Asked for the next piece whenever the queue runs dry while writing;
    // nothing means no more for now.
    using Refill = std::function<std::optional<std::string>()>;

    enum class WriteResult {
        Written, // wrote until dry, until the line was full, or the turn's share
        Held, // wrote nothing more: waiting for room or for the retry time
        LineFailed,
    };

    void push(std::string piece);
    // Drops all that is queued, a piece begun included.
    void clear();
    bool empty() const { return m_pieces.empty(); }
    std::size_t bytes() const { return m_bytes; }

    // Whether to wait for room on the line: there is something to write
    // (or a refill has more) and no retry time is pending.
    bool wantsRoom(bool refillHasMore) const;
    // The retry time, while one is pending.
    std::optional<SimTime> nextDeadline() const { return m_retryAt; }
    // Ends a retry wait that is over; true if there was one.
    bool endRetryIfDue(SimTime now);

    WriteResult writeTo(PtyLine &line, SimTime now, const Refill &refill = {});

private:
    std::deque<std::string> m_pieces;
    std::size_t m_bytes = 0;
    std::optional<SimTime> m_retryAt;
    bool m_stuck = false; // the last write found no room although poll said there was
};
