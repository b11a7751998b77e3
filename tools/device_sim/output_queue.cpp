#include "output_queue.h"

#include "pty_line.h"

#include <algorithm>
#include <cerrno>

namespace {

using namespace std::chrono_literals;

// Per call, so signals and the port watch are never starved by a fast line.
constexpr std::size_t kWriteBudget = 64 * 1024;
constexpr auto kWriteRetry = 10ms;

} // namespace

void OutputQueue::push(std::string piece)
{
    m_bytes += piece.size();
    m_pieces.push_back(std::move(piece));
}

void OutputQueue::clear()
{
    m_pieces.clear();
    m_bytes = 0;
}

bool OutputQueue::wantsRoom(bool refillHasMore) const
{
    return !m_retryAt && (!m_pieces.empty() || refillHasMore);
}

bool OutputQueue::endRetryIfDue(SimTime now)
{
    if (!m_retryAt || now < *m_retryAt)
        return false;
    m_retryAt.reset();
    return true;
}

OutputQueue::WriteResult OutputQueue::writeTo(PtyLine &line, SimTime now, const Refill &refill)
{
    if (m_retryAt)
        return WriteResult::Held;
    bool progress = false;
    for (std::size_t budget = kWriteBudget; budget > 0;) {
        if (m_pieces.empty() && refill) {
            if (std::optional<std::string> piece = refill())
                push(std::move(*piece));
        }
        if (m_pieces.empty())
            break;
        std::string &piece = m_pieces.front();
        const ssize_t n = line.writeLine(piece.data(), piece.size());
        if (n > 0) {
            progress = true;
            m_bytes -= std::size_t(n);
            budget -= std::min(budget, std::size_t(n));
            if (std::size_t(n) == piece.size()) {
                m_pieces.pop_front();
                continue;
            }
            piece.erase(0, std::size_t(n));
            break; // the line is full for now
        }
        if (n < 0 && errno == EAGAIN) {
            // The line said it had room and took nothing twice in a row:
            // wait a little instead of asking again at once.
            if (m_stuck)
                m_retryAt = now + kWriteRetry;
            m_stuck = true;
            return WriteResult::Held;
        }
        if (n == 0) {
            m_retryAt = now + kWriteRetry;
            return WriteResult::Held;
        }
        return WriteResult::LineFailed;
    }
    if (progress)
        m_stuck = false;
    return WriteResult::Written;
}
