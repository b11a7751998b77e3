#pragma once

#include "panel_control/panel_control.h"
#include "device_link/comm_port_driver.h"
#include "device_link/port_log.h"
#include "record/record_events.h"
#include "settings/settings_resolver.h"
#include "switching/switchboard.h"
#include "toolkit/tbutton.h"
#include "toolkit/tedit.h"
#include "toolkit/tform.h"
#include "toolkit/tmemo.h"
#include "toolkit/ttimer.h"

#include <QList>

#include <cstdint>
#include <memory>

// The panel's one window: the controls, the serial component, the two blink
// timers, the handlers bound to their events and the state they share.
// It tells its record every event with its cause, and lets remote callers in
// through the same handlers as its controls (PanelControl).
class TForm1 : public TForm, private PortLog, public PanelControl, private SwitchingEnds
{
    Q_OBJECT
public:
    // Settings from the environment and the config files, and no record.
    explicit TForm1(QWidget *parent = nullptr);
    // settings is asked again at every grab; both outlive the window.
    TForm1(SettingsResolver &settings, RecordEvents &record, QWidget *parent = nullptr);
    ~TForm1() override;

    // Owned by the window (Qt parent), in the order the window declares them.
    TCommPortDriver *CommPortDriver1;
    TButton *Button1;
    TMemo *Memo1;
    TButton *Button2;
    TButton *Button3;
    TButton *Button4;
    TButton *Button5;
    TMemo *Memo2;
    TEdit *Edit1;
    TTimer *Timer1;
    TEdit *Edit2;
    TEdit *Edit3;
    TTimer *Timer2;
    TButton *Button6;
    TButton *Button7;
    TButton *Button8;

    void Button1Click(TObject *Sender);
    void Button2Click(TObject *Sender);
    void Button3Click(TObject *Sender);
    void Button4Click(TObject *Sender);
    void Button5Click(TObject *Sender);
    void FormCreate(TObject *Sender);
    void CommPortDriver1ReceiveData(TObject *Sender, const char *DataPtr, uint32_t DataSize);
    void Edit2Change(TObject *Sender);
    void Timer1Timer(TObject *Sender);
    void Edit3Change(TObject *Sender);
    void Timer2Timer(TObject *Sender);
    void Button6Click(TObject *Sender);
    void Button7Click(TObject *Sender);
    void Edit1Change(TObject *Sender);
    void Button8Click(TObject *Sender);
    void CommPortDriver1PortLost(TObject *Sender);
    void CommPortDriver1OutputProgress(TObject *Sender);
    void CommPortDriver1LineShared(TObject *Sender);

    // What each blink timer's next tick does: 0 switches on, 1 off.
    int32_t Timer1Phase = 0;
    int32_t Timer2Phase = 0;
    // Channel 12 as last reported: 0 off, 1 on.
    int32_t LastStatus = 0;

    // How the program is ending, for the record's exit line when the window
    // closes: "window closed" unless told otherwise (a signal).
    void SetExitReason(const QString &how) { m_exitReason = how; }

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
    QString status() const override;
    int channel12() const override { return m_channel12; }
    bool blinking() const override;
    uint32_t interval(unsigned channel) const override;
    int channelState(unsigned channel) const override;
    bool remoteAllowed() const override { return m_switchboard->rules().remote; }
    QStringList log() const override;
    void addObserver(PanelObserver *observer) override;
    void removeObserver(PanelObserver *observer) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void bindEvents();
    void stop();
    void appendLine(const QString &line) override;
    void openPort();

    // The command senders, all through the switchboard: results are not
    // looked at, as on a line with no acknowledgements there is nothing to
    // do about a lost command; the record says whether it went out. The
    // cause is the record's, unless a remote caller is running the handler.
    void send(const char *message, const QString &cause,
              CommandSource source = CommandSource::Click);
    void sendPairFor(int32_t channel12State, const QString &cause);
    void blink(int32_t &phase, const char *onMessage, const char *offMessage, int channel);
    void noteSent(const SwitchCommand &command, bool delivered);
    // Before the port closes: the release state out, and on the wire.
    void beforeRelease();
    // A remote caller's request that remote=off refuses; recorded.
    bool remoteRefused(const QString &asked, const QString &cause);
    // A remote grab or release, which the rules may refuse (remote=off, or
    // too many in a second); recorded. Done when it may go ahead.
    Result admitPortRequest(const QString &asked, const QString &cause);

    // SwitchingEnds
    Handover write(const QByteArray &message) override;
    quint64 bytesHandedOver() const override;
    quint64 bytesTransmitted() const override;
    void sent(const SwitchCommand &command, bool delivered) override;
    void withheld(const SwitchCommand &command, const QString &why) override;
    void refused(const QString &asked, const QString &cause, const QString &rule) override;
    void lineStuck(int ms) override;
    // "DEVICE (PORT): what" on stderr, as for a failed grab.
    void explainLine(const QString &what);
    QString buttonCause(const TButton *button) const;
    void setIntervalFrom(TTimer *timer, const TEdit *field, int channel);
    void setBlinking(bool on);
    // Runs handler with cause standing for whatever cause it would give.
    void runAs(const QString &cause, const std::function<void()> &handler);
    template <typename Event, typename... Args>
    void notify(Event event, const Args &...args)
    {
        for (PanelObserver *observer : std::as_const(m_observers))
            (observer->*event)(args...);
    }

    std::unique_ptr<SettingsResolver> m_ownSettings;
    SettingsResolver *m_settings;
    RecordEvents *m_record;
    Switchboard *m_switchboard;
    QString m_remoteCause;
    QString m_exitReason = QStringLiteral("window closed");
    QList<PanelObserver *> m_observers;
    bool m_showingReport = false;
    int m_channel11 = -1;
    int m_channel10 = -1;
    int m_channel12 = -1;
};

extern TForm1 *Form1;
