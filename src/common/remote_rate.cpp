/*
 * Keeps the times of counted commands, oldest first. allows drops those at least a second old and
 * compares the rest with the limit; it never records anything itself, so each command that goes
 * through also needs count.
 */
#include "common/remote_rate.h"

namespace {

constexpr qint64 windowMs = 1000;

} // namespace

void RemoteRate::forgetOld()
{
    const qint64 now = m_clock.elapsed();
    while (!m_times.isEmpty() && now - m_times.constFirst() >= windowMs)
        m_times.removeFirst();
}

bool RemoteRate::allows(int limit)
{
    forgetOld();
    return m_times.size() < limit;
}

void RemoteRate::count()
{
    m_times.append(m_clock.elapsed());
}
