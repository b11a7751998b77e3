#include "app/headless_panel.h"

#include "common/stderr_line.h"
#include "record/switching_record.h"
#include "common/application.h"

#include <QTimer>

HeadlessPanel::HeadlessPanel(PanelControl &panel, SwitchingRecord &record, End end, QObject *parent)
    : QObject(parent), m_panel(panel), m_end(std::move(end))
{
    Application->SetErrorBox([&record](const QString &, const QString &text) {
        sayOnStderr(text);
        record.errorShown(text);
    });
    m_panel.addObserver(this);
}

HeadlessPanel::~HeadlessPanel()
{
    m_panel.removeObserver(this);
    Application->SetErrorBox({});
}

void HeadlessPanel::portLost()
{
    // Not from inside the panel's handler that reported the loss: the
    // close runs once that handler is done.
    QTimer::singleShot(0, this, [this] { m_end(1, QStringLiteral("device lost")); });
}
