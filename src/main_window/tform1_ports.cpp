// Grabbing and releasing the port from the window.
#include "main_window/tform1.h"

#include "device_link/port_sequences.h"

void TForm1::FormCreate(TObject *)
{
    openPort();
}

void TForm1::Button1Click(TObject *)
{
    const QString device = CommPortDriver1->HostDevice();
    beforeRelease();
    ReleasePort(*CommPortDriver1, *this);
    m_record->released(device, m_remoteCause);
    notify(&PanelObserver::portChanged);
}

void TForm1::Button8Click(TObject *)
{
    openPort();
    // After a grab each blink timer's next tick switches its channel on.
    Timer1Phase = 0;
    Timer2Phase = 0;
}

void TForm1::openPort()
{
    // The settings are read anew at every grab: a fixed config file or a
    // re-plugged adapter needs no restart.
    CommPortDriver1->SetCom3Device(m_settings->resolve()[SettingKey::Port].value);
    GrabPort(*CommPortDriver1, *this);
    if (CommPortDriver1->Connected()) {
        m_record->grabbed(CommPortDriver1->HostDevice(), m_remoteCause);
        m_switchboard->portGrabbed();
    } else {
        m_record->refused(CommPortDriver1->LastFailure().path,
                          CommPortDriver1->LastFailure().reason());
    }
    notify(&PanelObserver::portChanged);
}

void TForm1::beforeRelease()
{
    if (!CommPortDriver1->Connected())
        return;
    m_switchboard->portReleasing();
    // What is queued reaches the device before the port closes, as far as
    // the line takes it; what still waits then never goes out.
    CommPortDriver1->Flush();
    m_switchboard->portClosed(QStringLiteral("the port was released while it waited"));
}

void TForm1::CommPortDriver1PortLost(TObject *)
{
    LogPortLost(*CommPortDriver1, *this);
    m_record->lost(CommPortDriver1->LastFailure().path, CommPortDriver1->LastFailure().reason());
    m_switchboard->portClosed(QStringLiteral("the port was lost while it waited"));
    notify(&PanelObserver::portChanged);
    notify(&PanelObserver::portLost);
}

void TForm1::CommPortDriver1OutputProgress(TObject *)
{
    m_switchboard->lineMoved();
}

void TForm1::CommPortDriver1LineShared(TObject *)
{
    m_record->lineShared(CommPortDriver1->HostDevice());
    explainLine(QStringLiteral("another program reads this line: bytes are split; fuser -v %1 "
                               "names it")
                    .arg(CommPortDriver1->HostDevice()));
}

bool TForm1::portOpen() const
{
    return CommPortDriver1->Connected();
}

QString TForm1::port() const
{
    return CommPortDriver1->HostDevice();
}
