/*
 * Builds the panel's serial component and two blink timers, sets them up and wires their events to
 * the panel's methods. It also makes the switchboard from the resolved safety rules and the
 * component's output timeout. Component events run through Application->HandleEvent, so an error
 * stays inside its handler. close runs its shutdown once: observers hear of it, blinking stops,
 * what is queued is flushed, the port is disconnected and the record gets its last line.
 */
#include "panel/panel.h"

#include "common/application.h"
#include "settings/safety_settings.h"

// The switchboard is made after the component is set up because its line timeout is read from the
// component.
Panel::Panel(SettingsResolver &settings, RecordEvents &record, QObject *parent)
    : QObject(parent), CommPortDriver1(new TCommPortDriver(this)), Timer1(new TTimer(this)),
      Timer2(new TTimer(this)), m_settings(settings), m_record(record)
{
    CommPortDriver1->setObjectName(QStringLiteral("CommPortDriver1"));
    CommPortDriver1->SetPort(TCommPortDriver::pnCustom);
    CommPortDriver1->SetPortName(QStringLiteral(R"(\\.\COM3)"));
    CommPortDriver1->SetBaudRate(TCommPortDriver::brCustom);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer2->setObjectName(QStringLiteral("Timer2"));
    // The timers start disabled, so nothing blinks until setBlinking(true) is called.
    for (TTimer *timer : {Timer1, Timer2})
        timer->SetEnabled(false);

    m_switchboard = new Switchboard(*this, this);
    m_switchboard->setRules(safetyRules(m_settings.resolve()));
    m_switchboard->setLineTimeout(CommPortDriver1->OutputTimeout());
    bindComponents();
}

Panel::~Panel()
{
    // The timers stop before the disconnect, so no tick can submit a command while the port
    // closes.
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    CommPortDriver1->Disconnect();
}

void Panel::bindComponents()
{
    // Timer1 drives channel 11 and Timer2 drives channel 10, matching timerOf.
    Timer1->SetOnTimer([this](TObject *) { blinkTick(11); });
    Timer2->SetOnTimer([this](TObject *) { blinkTick(10); });
    // The component calls straight from its poll; the dispatcher keeps any
    // error inside the handler, as for every other event.
    const TCommPortDriver::TReceiveDataEvent receiveChunk =
        [this](QObject *, const char *DataPtr, uint32_t DataSize) {
            Application->HandleEvent([&] { receive(DataPtr, DataSize); });
        };
    // Data and packet events share one handler, so both feed receive.
    CommPortDriver1->OnReceiveData = receiveChunk;
    CommPortDriver1->OnReceivePacket = receiveChunk;
    CommPortDriver1->OnPortLost = [this](QObject *) {
        Application->HandleEvent([this] { portLost(); });
    };
    CommPortDriver1->OnOutputProgress = [this](QObject *) {
        // Output progress tells the switchboard the line moved, which is what lineStuck is judged
        // against.
        Application->HandleEvent([this] { m_switchboard->lineMoved(); });
    };
    CommPortDriver1->OnLineShared = [this](QObject *) {
        Application->HandleEvent([this] { lineShared(); });
    };
}

void Panel::close(const QString &how)
{
    // m_closed makes any later call return at once.
    if (m_closed)
        return;
    m_closed = true;
    notify(&PanelObserver::closing);
    // Where each channel was left, and the port let go, before the last line.
    setBlinking(false);
    // Whether the port was open and its device name are read before the disconnect. Released is
    // recorded, with an empty cause, only when the port was open.
    const bool wasOpen = CommPortDriver1->Connected();
    const QString device = CommPortDriver1->HostDevice();
    beforeRelease();
    CommPortDriver1->Disconnect();
    if (wasOpen) {
        m_record.released(device, QString());
        // Those watching from afar see the port free before the panel goes.
        notify(&PanelObserver::portChanged);
    }
    m_record.exited(how);
}

void Panel::appendLine(const QString &line)
{
    // Each port log line is kept for log() and passed on to the observers.
    m_log << line;
    notify(&PanelObserver::logLineAdded, line);
}

void Panel::addObserver(PanelObserver *observer)
{
    if (!m_observers.contains(observer))
        m_observers.append(observer);
}

void Panel::removeObserver(PanelObserver *observer)
{
    m_observers.removeAll(observer);
}
