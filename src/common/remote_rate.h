#pragma once

#include <QElapsedTimer>
#include <QList>

// A sliding one-second window over the commands remote callers got through
// on one channel.
class RemoteRate
{
public:
    RemoteRate() { m_clock.start(); }

    // Whether one more command fits under limit now.
    bool allows(int limit);
    void count();

private:
    void forgetOld();

    QElapsedTimer m_clock;
    QList<qint64> m_times; // ms on m_clock, oldest first
};
