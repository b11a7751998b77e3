// The panel for remote callers (the desktop bus, the broker): each call does
// what its control does, with the caller as the cause, once the rules let it.
#include "panel/panel.h"

#include "common/application.h"
#include "common/exception.h"
#include "common/str_to_int.h"
#include "record/record_text.h"

namespace {

// What a remote caller hears of the rules' verdict; Done when they let it on.
PanelControl::Result answerTo(Switchboard::Verdict verdict)
{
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

PanelControl::Result Panel::admitPortRequest(const QString &asked, const QString &cause)
{
    return answerTo(m_switchboard->admitPortRequest(asked, cause));
}

bool Panel::remoteRefused(const QString &asked, const QString &cause)
{
    return m_switchboard->admit(asked, cause) != Switchboard::Verdict::Accepted;
}

// A remote call is an entry from Qt like a click: an error ends it in the
// error box (or on stderr) and never reaches the caller's library.

PanelControl::Result Panel::grabPort(const QString &cause)
{
    if (const Result admitted = admitPortRequest(QStringLiteral("grab"), cause);
        admitted != Result::Done)
        return admitted;
    Application->HandleEvent([&] { grab(cause); });
    return Result::Done;
}

PanelControl::Result Panel::releasePort(const QString &cause)
{
    if (const Result admitted = admitPortRequest(QStringLiteral("release"), cause);
        admitted != Result::Done)
        return admitted;
    Application->HandleEvent([&] { release(cause); });
    return Result::Done;
}

PanelControl::Result Panel::switchChannel(unsigned channel, bool on, const QString &cause)
{
    if (!isSwitchable(channel))
        return Result::NoSuchChannel;
    const SwitchCommand command{channel, on, CommandSource::Remote, cause};
    // Judged once: by the switchboard as it takes the command, or here when
    // there is no port to send it to.
    if (!CommPortDriver1->Connected()) {
        const Result admitted = answerTo(m_switchboard->admit(command.asked(), cause, channel));
        return admitted == Result::Done ? Result::PortReleased : admitted;
    }
    return answerTo(m_switchboard->submit(command));
}

PanelControl::Result Panel::setInterval(unsigned channel, const QString &text,
                                        const QString &cause, QString *message)
{
    if (!isSwitchable(channel))
        return Result::NoSuchChannel;
    if (remoteRefused(QStringLiteral("interval %1 %2").arg(channel).arg(quoteText(text)), cause))
        return Result::RemoteOff;
    // Checked before anything is touched: a remote caller never leaves an
    // error box on the operator's screen, and the field keeps its text.
    try {
        StrToInt(text);
    } catch (const Exception &e) {
        if (message)
            *message = TApplication::ErrorBoxText(e.Message());
        return Result::NotANumber;
    }
    // As typing the text into the field: the same text changes nothing.
    if (text != intervalText(channel))
        Application->HandleEvent([&] { setIntervalText(channel, text); });
    return Result::Done;
}

PanelControl::Result Panel::startBlink(const QString &cause)
{
    if (remoteRefused(QStringLiteral("start blinking"), cause))
        return Result::RemoteOff;
    Application->HandleEvent([this] { setBlinking(true); });
    return Result::Done;
}

PanelControl::Result Panel::stopBlink(const QString &cause)
{
    if (remoteRefused(QStringLiteral("stop blinking"), cause))
        return Result::RemoteOff;
    Application->HandleEvent([this] { setBlinking(false); });
    return Result::Done;
}

int Panel::channelState(unsigned channel) const
{
    return channel == 11 ? m_channel11 : channel == 10 ? m_channel10 : m_channel12;
}
