#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// What the panel tells its record, as it happens. The panel knows why it
// sends a command (a button, the follower and the status it acted on, a
// remote caller); the record only formats and writes. Every event does
// nothing here, so a panel without a record needs no checks.
class RecordEvents
{
public:
    enum class StatusOrigin { Report, Typed };

    virtual ~RecordEvents() = default;

    // cause: empty for the window's own (a click, the start); otherwise the
    // remote caller ("mqtt relaypanel/bench3/port/set", "bus :1.42 pid 777 busctl").
    virtual void grabbed(const QString &device, const QString &cause)
    {
        Q_UNUSED(device)
        Q_UNUSED(cause)
    }
    virtual void refused(const QString &device, const QString &reason)
    {
        Q_UNUSED(device)
        Q_UNUSED(reason)
    }
    // cause: as for grabbed.
    virtual void released(const QString &device, const QString &cause)
    {
        Q_UNUSED(device)
        Q_UNUSED(cause)
    }
    virtual void lost(const QString &device, const QString &reason)
    {
        Q_UNUSED(device)
        Q_UNUSED(reason)
    }
    // cause: `button "вкл"`, `follows "12 ВКлюЧЕно"`, ...; delivered: the
    // command was handed to the line's output queue; false when no port was
    // open.
    virtual void sent(const QByteArray &command, const QString &cause, bool delivered)
    {
        Q_UNUSED(command)
        Q_UNUSED(cause)
        Q_UNUSED(delivered)
    }
    // The same for a remote caller's command (the bus, the broker), which
    // may come as a flood.
    virtual void remoteSent(const QByteArray &command, const QString &cause, bool delivered)
    {
        sent(command, cause, delivered);
    }
    // A command that waited (for the interlock, for room on the line) and
    // will never go out: why.
    virtual void withheld(const QByteArray &command, const QString &cause, const QString &why)
    {
        Q_UNUSED(command)
        Q_UNUSED(cause)
        Q_UNUSED(why)
    }
    // A safety rule refused a remote caller: what it asked for ("switch 11
    // ON", "grab"), its cause, and the rule.
    virtual void ruleRefused(const QString &asked, const QString &cause, const QString &rule)
    {
        Q_UNUSED(asked)
        Q_UNUSED(cause)
        Q_UNUSED(rule)
    }
    // Nothing went out on device's line for ms while commands waited for it.
    virtual void lineStuck(const QString &device, int ms)
    {
        Q_UNUSED(device)
        Q_UNUSED(ms)
    }
    // A read on device's line found that another program had taken the
    // bytes: the two split what the device sends.
    virtual void lineShared(const QString &device) { Q_UNUSED(device) }
    virtual void received(const QByteArray &chunk) { Q_UNUSED(chunk) }
    virtual void statusShown(const QString &text, StatusOrigin origin)
    {
        Q_UNUSED(text)
        Q_UNUSED(origin)
    }
    virtual void intervalSet(int channel, uint32_t ms)
    {
        Q_UNUSED(channel)
        Q_UNUSED(ms)
    }
    virtual void intervalRejected(int channel, const QString &typed, const QString &message)
    {
        Q_UNUSED(channel)
        Q_UNUSED(typed)
        Q_UNUSED(message)
    }
    virtual void blinkStarted(uint32_t interval11, uint32_t interval10)
    {
        Q_UNUSED(interval11)
        Q_UNUSED(interval10)
    }
    // A command a blink timer got out to the device: summed up at the stop.
    virtual void blinkSent(int channel, const QByteArray &command)
    {
        Q_UNUSED(channel)
        Q_UNUSED(command)
    }
    virtual void blinkStopped() {}
    // "window closed", "SIGTERM", ...
    virtual void exited(const QString &how) { Q_UNUSED(how) }
};
