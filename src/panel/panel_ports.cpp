// Grabbing, releasing and losing the port.
#include "panel/panel.h"

#include "device_link/port_sequences.h"

void Panel::start()
{
    openPort(QString());
}

void Panel::grab(const QString &cause)
{
    openPort(cause);
    // After a grab each blink timer's next tick switches its channel on.
    Timer1Phase = 0;
    Timer2Phase = 0;
}

void Panel::release(const QString &cause)
{
    const QString device = CommPortDriver1->HostDevice();
    beforeRelease();
    ReleasePort(*CommPortDriver1, *this);
    m_record.released(device, cause);
    notify(&PanelObserver::portChanged);
}

void Panel::openPort(const QString &cause)
{
    // The settings are read anew at every grab: a fixed config file or a
    // re-plugged adapter needs no restart.
    CommPortDriver1->SetCom3Device(m_settings.resolve()[SettingKey::Port].value);
    GrabPort(*CommPortDriver1, *this);
    if (CommPortDriver1->Connected()) {
        m_record.grabbed(CommPortDriver1->HostDevice(), cause);
        m_switchboard->portGrabbed();
    } else {
        m_record.refused(CommPortDriver1->LastFailure().path,
                         CommPortDriver1->LastFailure().reason());
    }
    notify(&PanelObserver::portChanged);
}

void Panel::beforeRelease()
{
    if (!CommPortDriver1->Connected())
        return;
    m_switchboard->portReleasing();
    // What is queued reaches the device before the port closes, as far as
    // the line takes it; what still waits then never goes out.
    CommPortDriver1->Flush();
    m_switchboard->portClosed(QStringLiteral("the port was released while it waited"));
}

void Panel::portLost()
{
    LogPortLost(*CommPortDriver1, *this);
    m_record.lost(CommPortDriver1->LastFailure().path, CommPortDriver1->LastFailure().reason());
    m_switchboard->portClosed(QStringLiteral("the port was lost while it waited"));
    notify(&PanelObserver::portChanged);
    notify(&PanelObserver::portLost);
}

void Panel::lineShared()
{
    m_record.lineShared(CommPortDriver1->HostDevice());
    explainLine(QStringLiteral("another program reads this line: bytes are split; fuser -v %1 "
                               "names it")
                    .arg(CommPortDriver1->HostDevice()));
}

bool Panel::portOpen() const
{
    return CommPortDriver1->Connected();
}

QString Panel::port() const
{
    return CommPortDriver1->HostDevice();
}
