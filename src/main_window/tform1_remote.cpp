// The panel for remote callers: each call runs the handler of the control it
// stands for, with the caller as the cause of what it sends.
#include "main_window/tform1.h"

#include "record/record_text.h"
#include "toolkit/application.h"
#include "toolkit/exception.h"
#include "toolkit/memo_text.h"
#include "toolkit/str_to_int.h"

// Grabbing asks the switchboard's port rules first. A RemoteOff or TooFast verdict goes back to
// the caller and the port is left alone; otherwise Button8's handler runs with the caller as the
// cause.
PanelControl::Result TForm1::grabPort(const QString &cause)
{
    if (const Result admitted = admitPortRequest(QStringLiteral("grab"), cause);
        admitted != Result::Done)
        return admitted;
    runAs(cause, [this] { Button8Click(Button8); });
    return Result::Done;
}

// Release follows the same order as grabPort: the port rules are judged first, then Button1's
// handler runs with the caller as the cause.
PanelControl::Result TForm1::releasePort(const QString &cause)
{
    if (const Result admitted = admitPortRequest(QStringLiteral("release"), cause);
        admitted != Result::Done)
        return admitted;
    runAs(cause, [this] { Button1Click(Button1); });
    return Result::Done;
}

namespace {

// What a remote caller hears of the rules' verdict; Done when they let it on.
PanelControl::Result answerTo(Switchboard::Verdict verdict)
{
    // Accepted leaves the switch and falls through to Done, so any verdict the switch names lets
    // the call go on only when the rules accepted it.
    switch (verdict) {
    case Switchboard::Verdict::RemoteOff:
        return PanelControl::Result::RemoteOff;
    case Switchboard::Verdict::TooFast:
        return PanelControl::Result::TooFast;
    case Switchboard::Verdict::Accepted:
        break;
    }
    return PanelControl::Result::Done;
}

} // namespace

PanelControl::Result TForm1::admitPortRequest(const QString &asked, const QString &cause)
{
    return answerTo(m_switchboard->admitPortRequest(asked, cause));
}

// The order matters. The channel is checked first, then the rules judge the request with its
// channel, and only then is the port checked. So a request the rules admit on a closed port
// answers PortReleased and clicks nothing.
PanelControl::Result TForm1::switchChannel(unsigned channel, bool on, const QString &cause)
{
    if (!isSwitchable(channel))
        return Result::NoSuchChannel;
    const Result admitted = answerTo(
        m_switchboard->admit(QStringLiteral("switch %1 %2")
                                 .arg(channel)
                                 .arg(on ? QStringLiteral("ON") : QStringLiteral("OFF")),
                             cause, channel));
    if (admitted != Result::Done)
        return admitted;
    if (!CommPortDriver1->Connected())
        return Result::PortReleased;
    // The handler is picked from the channel and the state: channel 11 on runs Button2 and off
    // runs Button4; channel 10 on runs Button3 and off runs Button5.
    runAs(cause, [&] {
        if (channel == 11)
            on ? Button2Click(Button2) : Button4Click(Button4);
        else
            on ? Button3Click(Button3) : Button5Click(Button5);
    });
    return Result::Done;
}

PanelControl::Result TForm1::setInterval(unsigned channel, const QString &text,
                                         const QString &cause, QString *message)
{
    if (!isSwitchable(channel))
        return Result::NoSuchChannel;
    // The text is quoted inside the asked string, so the record shows exactly what the caller
    // sent.
    if (remoteRefused(QStringLiteral("interval %1 %2").arg(channel).arg(quoteText(text)), cause))
        return Result::RemoteOff;
    // Checked before the field is touched: a remote caller never leaves an
    // error box on the operator's screen, and the field keeps its text.
    try {
        // StrToInt serves only as a check here; its value is dropped.
        StrToInt(text);
    } catch (const Exception &e) {
        if (message)
            *message = TApplication::ErrorBoxText(e.Message());
        return Result::NotANumber;
    }
    // The field is set rather than the panel, so the interval changes the way typed text would
    // change it.
    TEdit *field = channel == 11 ? Edit2 : Edit3;
    runAs(cause, [&] { field->SetText(text); });
    return Result::Done;
}

// Only the general rules judge this call, with no channel. Button6's handler then turns both
// timers on.
PanelControl::Result TForm1::startBlink(const QString &cause)
{
    if (remoteRefused(QStringLiteral("start blinking"), cause))
        return Result::RemoteOff;
    runAs(cause, [this] { Button6Click(Button6); });
    return Result::Done;
}

PanelControl::Result TForm1::stopBlink(const QString &cause)
{
    if (remoteRefused(QStringLiteral("stop blinking"), cause))
        return Result::RemoteOff;
    runAs(cause, [this] { Button7Click(Button7); });
    return Result::Done;
}

// Any verdict other than Accepted counts as a refusal, TooFast included, so startBlink, stopBlink
// and setInterval answer RemoteOff for it.
bool TForm1::remoteRefused(const QString &asked, const QString &cause)
{
    return m_switchboard->admit(asked, cause) != Switchboard::Verdict::Accepted;
}

uint32_t TForm1::interval(unsigned channel) const
{
    // Channel 11 reads Timer1; every other number reads Timer2.
    return channel == 11 ? Timer1->Interval() : Timer2->Interval();
}

int TForm1::channelState(unsigned channel) const
{
    return channel == 11 ? m_channel11 : channel == 10 ? m_channel10 : m_channel12;
}

QStringList TForm1::log() const
{
    // The box's text ends each line with CR LF: the last paragraph is empty.
    QStringList lines = MemoText::splitParagraphs(Memo1->Text());
    // For example, "a\r\nb\r\n" splits into a, b and an empty line; the empty last line is
    // dropped, leaving a and b.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

void TForm1::addObserver(PanelObserver *observer)
{
    // A duplicate is ignored, so each observer hears an event once, and removeAll drops it however
    // it was added.
    if (!m_observers.contains(observer))
        m_observers.append(observer);
}

void TForm1::removeObserver(PanelObserver *observer)
{
    m_observers.removeAll(observer);
}
