#pragma once

#include "panel/panel.h"
#include "panel/status_box.h"
#include "panel_control/panel_control.h"
#include "record/record_events.h"
#include "settings/settings_resolver.h"
#include "toolkit/tbutton.h"
#include "toolkit/tedit.h"
#include "toolkit/tform.h"
#include "toolkit/tmemo.h"

#include <cstdint>
#include <memory>

// The panel's one window: the controls, bound to their handlers, each of
// which hands its event to the panel (Panel); the window shows what the
// panel says: its log lines, the device's chunks and channel 12's colour,
// the status and the intervals. The serial component and the two blink
// timers are the panel's, and the window names them as its own.
class TForm1 : public TForm, private PanelObserver, private StatusBox
{
    Q_OBJECT
public:
    // Settings from the environment and the config files, and no record.
    explicit TForm1(QWidget *parent = nullptr);
    // settings is asked again at every grab; both outlive the window.
    TForm1(SettingsResolver &settings, RecordEvents &record, QWidget *parent = nullptr);
    ~TForm1() override;

    // In the order the window declares them; the controls are owned by the
    // window (Qt parent), the three components without a window by its panel.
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

    // The panel the window shows: what the bus, the broker and the program
    // drive.
    Panel &panel() const { return *m_panel; }

    // How the program is ending, for the record's exit line when the window
    // closes: "window closed" unless told otherwise (a signal).
    void SetExitReason(const QString &how) { m_exitReason = how; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void bindEvents();
    QString buttonCause(const TButton *button) const;
    // Shows the panel's text in field without its change handler taking it
    // for typing.
    void showInField(TEdit *field, const QString &text);

    // PanelObserver: what the panel says, shown.
    void logLineAdded(const QString &line) override;
    void statusChanged() override;
    void intervalChanged(unsigned channel) override;
    // StatusBox: the device's chunks in Memo2.
    QString showChunk(const QString &text) override;
    void showChannel12(bool on) override;

    std::unique_ptr<SettingsResolver> m_ownSettings;
    Panel *m_panel;
    QString m_exitReason = QStringLiteral("window closed");
    bool m_showingPanel = false;
};

extern TForm1 *Form1;
