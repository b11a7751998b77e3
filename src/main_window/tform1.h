#pragma once

#include "device_link/comm_port_driver.h"
#include "device_link/port_log.h"
#include "toolkit/tbutton.h"
#include "toolkit/tedit.h"
#include "toolkit/tform.h"
#include "toolkit/tmemo.h"
#include "toolkit/ttimer.h"

#include <cstdint>

// The panel's one window: the controls, the serial component, the two blink
// timers, the handlers bound to their events and the state they share.
class TForm1 : public TForm, private PortLog
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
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

    // What each blink timer's next tick does: 0 switches on, 1 off.
    int32_t Timer1Phase = 0;
    int32_t Timer2Phase = 0;
    // Channel 12 as last reported: 0 off, 1 on.
    int32_t LastStatus = 0;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createControls();
    void bindEvents();
    void stop();
    void appendLine(const QString &line) override;

    // The command senders: results are not looked at, as on a line with no
    // acknowledgements there is nothing to do about a lost command.
    void send(const char *message);
    void sendPairFor(int32_t channel12State);
    void blink(int32_t &phase, const char *onMessage, const char *offMessage);
    static void setIntervalFrom(TTimer *timer, const TEdit *field);
};

extern TForm1 *Form1;
