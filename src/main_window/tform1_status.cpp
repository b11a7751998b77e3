// The status monitor shows every chunk the device sends and, when its second
// line reports channel 12, colours the box and writes the state into Edit1;
// the follower then sets channel 11 like channel 12 and channel 10 opposite.
#include "main_window/tform1.h"

#include "device_link/device_messages.h"
#include "record/record_text.h"
#include "toolkit/ansi_text.h"
#include "toolkit/colors.h"

#include <QScopeGuard>

namespace {

const QString channel12OffText = QString::fromUtf8("12 ВЫКЛ");
const QString channel12OnText = QString::fromUtf8("12 ВКлюЧЕно");

} // namespace

void TForm1::CommPortDriver1ReceiveData(TObject *, const char *DataPtr, uint32_t DataSize)
{
    const QByteArray chunk(DataPtr, qsizetype(DataSize));
    m_record->received(chunk);
    notify(&PanelObserver::chunkReceived, chunk);
    // Edit1's change below is the report's, not the operator's.
    m_showingReport = true;
    const auto typedFromNowOn = qScopeGuard([this] { m_showingReport = false; });
    Memo2->SetText(ansiToText(DataPtr, DataSize));
    // Edit1's change runs the follower at once, before LastStatus moves on.
    if (recognizeStatusReport(Memo2->Line(1)) == StatusReport::Channel12Off) {
        Memo2->SetColor(clRed);
        // Known to observers before Edit1's change tells them of it.
        m_channel12 = 0;
        Edit1->SetText(channel12OffText);
        LastStatus = 0;
    }
    if (recognizeStatusReport(Memo2->Line(1)) == StatusReport::Channel12On) {
        Memo2->SetColor(clGreen);
        m_channel12 = 1;
        Edit1->SetText(channel12OnText);
        LastStatus = 1;
    }
}

void TForm1::Edit1Change(TObject *)
{
    // The channels follow the state Edit1 now shows. Only a text that is no
    // report (the operator typing) falls back to LastStatus, which is then
    // the state before the last change.
    const QString shown = Edit1->Text();
    m_record->statusShown(shown, m_showingReport ? RecordEvents::StatusOrigin::Report
                                                 : RecordEvents::StatusOrigin::Typed);
    notify(&PanelObserver::statusChanged);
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

void TForm1::sendPairFor(int32_t channel12State, const QString &cause)
{
    if (channel12State == 1) {
        send(DeviceMessages::Channel11On, cause, CommandSource::Follower);
        send(DeviceMessages::Channel10Off, cause, CommandSource::Follower);
    } else {
        send(DeviceMessages::Channel11Off, cause, CommandSource::Follower);
        send(DeviceMessages::Channel10On, cause, CommandSource::Follower);
    }
}

QString TForm1::status() const
{
    return Edit1->Text();
}
