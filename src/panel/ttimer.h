#pragma once

#include "common/tobject.h"

#include <QObject>
#include <QTimer>

#include <cstdint>

// Periodic timer. It ticks while Enabled, with a non-zero Interval that QTimer
// can take (at most 2^31-1 ms) and an OnTimer handler; each tick runs
// OnTimer(this) through Application->HandleEvent.
//
// Setting Interval or Enabled to the value it already has leaves the timer
// alone. Any other change, and every SetOnTimer, stops it and, when it can
// tick, starts it afresh: the next tick comes one full interval later.
// Throws EOutOfResources when the system refuses the timer (a thread without
// an event loop); Enabled keeps the value set.
class TTimer : public QObject
{
    Q_OBJECT
public:
    explicit TTimer(QObject *parent = nullptr);

    uint32_t Interval() const { return m_interval; }
    void SetInterval(uint32_t ms);

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);

    const TNotifyEvent &OnTimer() const { return m_onTimer; }
    void SetOnTimer(TNotifyEvent handler);

private:
    void restart();

    QTimer m_timer{this}; // a child, so it follows moveToThread
    uint32_t m_interval = 1000;
    bool m_enabled = true;
    TNotifyEvent m_onTimer;
};
