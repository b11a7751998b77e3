/*
 * Counts refusals by kind under one mutex, so add may run on the network thread while takeDue runs
 * on the panel's. takeDue writes each due line, drops kinds gone quiet, and says when to call
 * again.
 */
#include "plant/refusal_tally.h"

#include <algorithm>
#include <tuple>

bool RefusalTally::Key::operator<(const Key &other) const
{
    return std::tie(by, topic, reason) < std::tie(other.by, other.topic, other.reason);
}

void RefusalTally::count(Kind &kind, const RefusedMessage &refusal)
{
    ++kind.count;
    if (refusal.clearRetained)
        kind.clearPending = true;
}

bool RefusalTally::add(const RefusedMessage &refusal)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Kind *kind = nullptr;
    const Key key{refusal.by, refusal.topic, refusal.reason};
    if (const auto it = m_kinds.find(key); it != m_kinds.end()) {
        kind = &it->second;
    } else if (m_kinds.size() < size_t(maxKinds)) {
        kind = &m_kinds.emplace(key, Kind{refusal}).first->second;
    } else {
        if (!m_lumpedActive)
            m_lumped = Kind{refusal};
        m_lumpedActive = true;
        kind = &m_lumped;
    }
    count(*kind, refusal);
    // True only for a kind's first refusal before any line: of three quick ones, only the first.
    return kind->lineAtMs < 0 && kind->count == 1;
}

bool RefusalTally::due(Kind &kind, qint64 nowMs, bool lumped, QList<RefusalLine> *lines)
{
    if (kind.lineAtMs < 0) {
        // The first after a quiet second, in its own words; it clears its
        // topic itself, and whatever was retained there by then.
        lines->append({kind.first, 1, false, kind.first.clearRetained});
        // Taken out of the count, so the later sum covers only what followed. Refusals at 0, 200
        // and 400 ms: a line at 0, a sum of 2 at 1000, and the kind dropped at 2000.
        --kind.count;
    } else if (nowMs - kind.lineAtMs < periodMs) {
        return true;
    } else if (kind.count == 0) {
        return false;
    } else {
        // A lumped sum names no topic, so it clears none.
        lines->append({kind.first, kind.count, lumped, kind.clearPending && !lumped});
        kind.count = 0;
    }
    kind.lineAtMs = nowMs;
    kind.clearPending = false;
    return true;
}

QList<RefusalLine> RefusalTally::takeDue(qint64 *nextMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 now = m_clock.elapsed();
    QList<RefusalLine> lines;
    for (auto it = m_kinds.begin(); it != m_kinds.end();) {
        if (due(it->second, now, false, &lines))
            ++it;
        else
            it = m_kinds.erase(it);
    }
    if (m_lumpedActive && !due(m_lumped, now, true, &lines)) {
        m_lumpedActive = false;
        m_lumped = {};
    }
    qint64 next = -1;
    const auto sooner = [&](const Kind &kind) {
        // Time until each kind's period ends, never negative; next stays -1 only when no kind is
        // left.
        const qint64 in = std::max<qint64>(0, kind.lineAtMs + periodMs - now);
        next = next < 0 ? in : std::min(next, in);
    };
    for (const auto &[key, kind] : m_kinds)
        sooner(kind);
    if (m_lumpedActive)
        sooner(m_lumped);
    *nextMs = next;
    return lines;
}
