#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// The channels a caller may switch and give a blink interval, in the order
// the panel lists them. Channel 12 is only ever reported by the device.
inline constexpr std::array<unsigned, 2> switchableChannels{11, 10};

inline constexpr bool isSwitchable(unsigned channel)
{
    return channel == switchableChannels[0] || channel == switchableChannels[1];
}

// What the panel shows and what happens to it, for the remote ways in.
class PanelObserver
{
public:
    virtual ~PanelObserver() = default;
    // The port was grabbed, released or lost (portOpen(), port()).
    virtual void portChanged() {}
    // The device went away under the open port; after portChanged().
    virtual void portLost() {}
    // The panel has begun to close: nothing more will be switched.
    virtual void closing() {}
    // Channel 12's state in the status field changed (status(), channel12On()).
    virtual void statusChanged() {}
    virtual void blinkingChanged() {}
    virtual void intervalChanged(unsigned channel) { Q_UNUSED(channel) }
    virtual void logLineAdded(const QString &line) { Q_UNUSED(line) }
    virtual void chunkReceived(const QByteArray &chunk) { Q_UNUSED(chunk) }
    // A command reached the device, from any cause but a blink tick.
    virtual void channelSwitched(unsigned channel, bool on)
    {
        Q_UNUSED(channel)
        Q_UNUSED(on)
    }
};

// The panel as a remote caller (a script on the desktop bus, a plant
// dashboard) may drive it. Each call does what the control it stands for
// does, once the safety rules let it, so the log lines, the wire, the
// follower and the record are as for a click or a typed field; the caller is
// the record's cause
// ("bus :1.42 pid 777 busctl", "mqtt relaypanel/bench3/channel/11/set").
class PanelControl
{
public:
    enum class Result {
        Done,
        PortReleased, // no port is open: nothing was sent
        NoSuchChannel, // a channel other than 11 or 10
        NotANumber, // the interval text holds no number; the field is unchanged
        RemoteOff, // remote=off: only the window switches; nothing was done
        TooFast, // remote_per_second: too many commands on the channel; nothing was sent
    };

    virtual ~PanelControl() = default;

    virtual Result grabPort(const QString &cause) = 0;
    virtual Result releasePort(const QString &cause) = 0;
    virtual Result switchChannel(unsigned channel, bool on, const QString &cause) = 0;
    // On NotANumber, *message is what the error box would have said; no box
    // is shown.
    virtual Result setInterval(unsigned channel, const QString &text, const QString &cause,
                               QString *message) = 0;
    virtual Result startBlink(const QString &cause) = 0;
    virtual Result stopBlink(const QString &cause) = 0;

    virtual bool portOpen() const = 0;
    virtual QString port() const = 0;
    virtual QString status() const = 0;
    // Channel 12 as the device last reported: 0 off, 1 on, -1 not yet.
    virtual int channel12() const = 0;
    virtual bool blinking() const = 0;
    // Channel 11's or 10's timer interval in ms, as the timer holds it.
    virtual uint32_t interval(unsigned channel) const = 0;
    // The last command that reached channel 11 or 10: 0 off, 1 on, -1 none yet.
    virtual int channelState(unsigned channel) const = 0;
    // false when remote=off: every call above that acts is refused.
    virtual bool remoteAllowed() const = 0;
    virtual QStringList log() const = 0;

    virtual void addObserver(PanelObserver *observer) = 0;
    virtual void removeObserver(PanelObserver *observer) = 0;
};
