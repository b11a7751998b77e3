/*
 * Runs a TTimer on a QTimer. Every change to Interval or Enabled, and every SetOnTimer, goes
 * through restart(), which stops the QTimer. It starts it again only when the timer is enabled,
 * has a handler, and has a non-zero interval that fits an int. Each timeout passes m_onTimer and
 * this to Application->HandleNotify.
 */
#include "panel/ttimer.h"

#include "common/application.h"
#include "common/exception.h"

#include <limits>
#include <utility>

TTimer::TTimer(QObject *parent) : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this,
            [this]() { Application->HandleNotify(m_onTimer, this); });
}

void TTimer::SetInterval(uint32_t ms)
{
    if (ms == m_interval)
        return;
    m_interval = ms;
    restart();
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    restart();
}

void TTimer::SetOnTimer(TNotifyEvent handler)
{
    m_onTimer = std::move(handler);
    restart();
}

void TTimer::restart()
{
    m_timer.stop();
    // QTimer::start takes an int, so a longer interval leaves the timer stopped without an error.
    if (!m_enabled || m_interval == 0 || !m_onTimer
        || m_interval > uint32_t(std::numeric_limits<int>::max()))
        return;
    m_timer.start(int(m_interval));
    // QObject::startTimer answers 0 when it cannot register the timer.
    if (!m_timer.isActive() || m_timer.timerId() <= 0)
        throw EOutOfResources(QStringLiteral("Not enough timers available"));
}
