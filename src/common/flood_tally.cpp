/*
 * Keeps one Second per kind while it floods: note() counts events past the told limit. One
 * single-shot timer, armed for the earliest Second to end, calls sumUp. sumUp reports each ended
 * Second's count and restarts it, or drops the kind when that second counted nothing. flush
 * reports everything at once and stops the timer.
 */
#include "common/flood_tally.h"

#include <algorithm>
#include <utility>

namespace {

constexpr qint64 secondMs = 1000;

} // namespace

FloodTally::FloodTally(Summary summary, int toldPerSecond, QObject *parent)
    : QObject(parent), m_summary(std::move(summary)), m_toldPerSecond(toldPerSecond)
{
    m_timer.setSingleShot(true);
    // Never early: a coarse timer may fire a twentieth before its time.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FloodTally::sumUp);
}

bool FloodTally::note(const QString &kind)
{
    const auto found = m_seconds.find(kind);
    // A new kind's second starts with this event told. Rearming starts the timer when it was idle,
    // while other pending kinds keep the earliest end.
    if (found == m_seconds.end()) {
        Second &second = m_seconds[kind];
        second.started.start();
        second.told = 1;
        armForNextEnd();
        return true;
    }
    Second &second = found->second;
    if (second.told < m_toldPerSecond) {
        ++second.told;
        return true;
    }
    ++second.count;
    return false;
}

void FloodTally::sumUp()
{
    for (auto it = m_seconds.begin(); it != m_seconds.end();) {
        Second &second = it->second;
        // Using secondMs - 1 treats a second as ended from 999 ms on, so a timer that fires a
        // millisecond early still sums it up.
        if (!second.started.hasExpired(secondMs - 1)) {
            ++it;
            continue;
        }
        if (second.count == 0) {
            it = m_seconds.erase(it);
            continue;
        }
        // The flood goes on: its next count comes a second from now at the
        // earliest. The summary may note more of the kind meanwhile.
        const qint64 count = std::exchange(second.count, 0);
        second.started.start();
        const QString kind = it->first;
        ++it;
        m_summary(kind, count);
    }
    armForNextEnd();
}

void FloodTally::armForNextEnd()
{
    if (m_seconds.empty()) {
        m_timer.stop();
        return;
    }
    qint64 next = secondMs;
    for (const auto &[kind, second] : m_seconds)
        next = std::min(next, secondMs - second.started.elapsed());
    m_timer.start(int(std::max<qint64>(next, 0)));
}

void FloodTally::flush()
{
    // The map is swapped out first, so a summary that notes again fills a fresh map instead of the
    // one being walked.
    const std::map<QString, Second> seconds = std::exchange(m_seconds, {});
    m_timer.stop();
    for (const auto &[kind, second] : seconds) {
        if (second.count > 0)
            m_summary(kind, second.count);
    }
}
