// The status monitor: every chunk the device sends is shown and, when its
// second line reports channel 12, the status says so; the follower then sets
// channel 11 like channel 12 and channel 10 opposite.
#include "panel/panel.h"

#include "device_link/device_messages.h"
#include "panel/ansi_text.h"
#include "panel/report_line.h"
#include "panel/status_box.h"
#include "record/record_text.h"

namespace {

const QString channel12OffText = QString::fromUtf8("12 ВЫКЛ");
const QString channel12OnText = QString::fromUtf8("12 ВКлюЧЕно");

} // namespace

void Panel::receive(const char *data, uint32_t size)
{
    const QByteArray chunk(data, qsizetype(size));
    m_record.received(chunk);
    notify(&PanelObserver::chunkReceived, chunk);
    m_chunkText = ansiToText(data, size);
    const QString line2 = m_statusBox ? m_statusBox->showChunk(m_chunkText)
                                      : reportLine(m_chunkText);
    const StatusReport report = recognizeStatusReport(line2);
    if (report == StatusReport::None)
        return;
    const bool on = report == StatusReport::Channel12On;
    if (m_statusBox)
        m_statusBox->showChannel12(on);
    // Known to observers before the status tells them of it.
    m_channel12 = on ? 1 : 0;
    // The follower runs at once, before LastStatus moves on.
    showStatus(on ? channel12OnText : channel12OffText, RecordEvents::StatusOrigin::Report);
    LastStatus = on ? 1 : 0;
}

void Panel::statusTyped(const QString &text)
{
    showStatus(text, RecordEvents::StatusOrigin::Typed);
}

void Panel::showStatus(const QString &text, RecordEvents::StatusOrigin origin)
{
    // A report of what the status already shows changes nothing.
    if (origin == RecordEvents::StatusOrigin::Report && text == m_status)
        return;
    m_status = text;
    m_record.statusShown(text, origin);
    notify(&PanelObserver::statusChanged);
    follow(text);
}

void Panel::follow(const QString &shown)
{
    // The channels follow the state the status now shows. Only a text that
    // is no report (the operator typing) falls back to LastStatus, which is
    // then the state before the last change.
    const QString cause = QStringLiteral("follows ") + quoteText(shown);
    if (shown == channel12OnText)
        sendPairFor(1, cause);
    else if (shown == channel12OffText)
        sendPairFor(0, cause);
    else if (LastStatus == 0)
        sendPairFor(1, cause);
    else if (LastStatus == 1)
        sendPairFor(0, cause);
}

void Panel::sendPairFor(int32_t channel12State, const QString &cause)
{
    const bool on = channel12State == 1;
    m_switchboard->submit({11, on, CommandSource::Follower, cause});
    m_switchboard->submit({10, !on, CommandSource::Follower, cause});
}
