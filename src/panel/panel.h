#pragma once

#include "device_link/comm_port_driver.h"
#include "device_link/port_log.h"
#include "panel/ttimer.h"
#include "panel_control/panel_control.h"
#include "record/record_events.h"
#include "settings/settings_resolver.h"
#include "switching/switchboard.h"
#include "switching/switching_ends.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <cstdint>

class StatusBox;

// The panel itself, with or without a window: the serial component and the
// grab, release and loss; the four commands, every one through the
// switchboard; the two blink timers; the device's chunks, channel 12's status
// and the follower; the log lines, the record and the observers.
//
// The window, the desktop bus, the broker bridge and the headless service
// all drive this one object: the window through the calls below, the others
// through PanelControl. A cause is the record's: empty for the window's own
// (a click, the start), otherwise the remote caller.
class Panel : public QObject, public PanelControl, private PortLog, private SwitchingEnds
{
    Q_OBJECT
public:
    // settings is asked again at every grab; settings and record outlive the
    // panel.
    Panel(SettingsResolver &settings, RecordEvents &record, QObject *parent = nullptr);
    ~Panel() override;

    // The components without a window, owned by the panel; a window names
    // them as its own.
    TCommPortDriver *const CommPortDriver1;
    TTimer *const Timer1; // blinks channel 11
    TTimer *const Timer2; // blinks channel 10

    // What each blink timer's next tick does: 0 switches on, 1 off.
    int32_t Timer1Phase = 0;
    int32_t Timer2Phase = 0;
    // Channel 12 as last reported: 0 off, 1 on.
    int32_t LastStatus = 0;

    SettingsResolver &settings() const { return m_settings; }

    // The status box a window shows the device's chunks in; nullptr for none.
    // With a box, a chunk reports channel 12 only when its line 2 as the box
    // shows it (wraps included) is a report; without one, line 2 is the
    // chunk's second line between CR LF pairs.
    void setStatusBox(StatusBox *box) { m_statusBox = box; }

    // The first grab, as the program starts.
    void start();
    // The operator's grab and release (cause empty), or a remote caller's
    // once admitted. A grab starts each blink timer's channel with ON.
    void grab(const QString &cause = QString());
    void release(const QString &cause = QString());
    // A command the operator gave; cause names the control (`button "вкл"`).
    void sendFromWindow(unsigned channel, bool on, const QString &cause);
    // The interval text of channel 11's or 10's blink timer, in hundredths of
    // a second, as typed into its field. Throws EConvertError for a text
    // that is no number; the timer keeps its interval.
    void setIntervalText(unsigned channel, const QString &text);
    QString intervalText(unsigned channel) const;
    void setBlinking(bool on);
    // A blink timer's tick: its channel switches to the other state.
    void blinkTick(unsigned channel);
    // A chunk from the device.
    void receive(const char *data, uint32_t size);
    // Text typed in place of the status: the channels follow it as they
    // follow a report.
    void statusTyped(const QString &text);
    // The device's last chunk as text.
    QString chunkText() const { return m_chunkText; }
    // The end: blinking stops, the release state goes out, the port is let
    // go, and the record's last line says how the program ended. Once.
    void close(const QString &how);

    // PanelControl
    Result grabPort(const QString &cause) override;
    Result releasePort(const QString &cause) override;
    Result switchChannel(unsigned channel, bool on, const QString &cause) override;
    Result setInterval(unsigned channel, const QString &text, const QString &cause,
                       QString *message) override;
    Result startBlink(const QString &cause) override;
    Result stopBlink(const QString &cause) override;
    bool portOpen() const override;
    QString port() const override;
    QString status() const override { return m_status; }
    int channel12() const override { return m_channel12; }
    bool blinking() const override;
    uint32_t interval(unsigned channel) const override;
    int channelState(unsigned channel) const override;
    bool remoteAllowed() const override { return m_switchboard->rules().remote; }
    QStringList log() const override { return m_log; }
    void addObserver(PanelObserver *observer) override;
    void removeObserver(PanelObserver *observer) override;

private:
    void bindComponents();
    void openPort(const QString &cause);
    // Before the port closes: the release state out, and on the wire.
    void beforeRelease();
    void portLost();
    void lineShared();
    // Channel 12's state as the status now shows it, from a report or typed.
    void showStatus(const QString &text, RecordEvents::StatusOrigin origin);
    // Channel 11 set like channel 12 and channel 10 the opposite.
    void follow(const QString &shown);
    void sendPairFor(int32_t channel12State, const QString &cause);
    // A remote caller's request that a rule refuses; recorded.
    bool remoteRefused(const QString &asked, const QString &cause);
    Result admitPortRequest(const QString &asked, const QString &cause);
    TTimer *timerOf(unsigned channel) const { return channel == 11 ? Timer1 : Timer2; }
    template <typename Event, typename... Args>
    void notify(Event event, const Args &...args)
    {
        for (PanelObserver *observer : std::as_const(m_observers))
            (observer->*event)(args...);
    }

    // PortLog
    void appendLine(const QString &line) override;

    // SwitchingEnds
    Handover write(const SwitchCommand &command) override;
    quint64 bytesHandedOver() const override;
    quint64 bytesTransmitted() const override;
    void sent(const SwitchCommand &command, bool delivered) override;
    void withheld(const SwitchCommand &command, const QString &why) override;
    void refused(const QString &asked, const QString &cause, const QString &rule) override;
    void lineStuck(int ms) override;
    // "DEVICE (PORT): what" on stderr, as for a failed grab.
    void explainLine(const QString &what);

    SettingsResolver &m_settings;
    RecordEvents &m_record;
    Switchboard *m_switchboard;
    StatusBox *m_statusBox = nullptr;
    QList<PanelObserver *> m_observers;
    QStringList m_log;
    QString m_chunkText;
    QString m_status;
    QString m_intervalText[2] = {QStringLiteral("1"), QStringLiteral("1")}; // 11, 10
    bool m_closed = false;
    int m_channel11 = -1;
    int m_channel10 = -1;
    int m_channel12 = -1;
};
