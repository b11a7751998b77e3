#pragma once

#include "panel_control/panel_control.h"

#include <QObject>

#include <functional>

class SwitchingRecord;

// What changes when nobody is at the panel (a service on a box with no
// screen): an error the window would show in a box goes to stderr and the
// record instead, and the panel goes on as it would once the box was
// dismissed; a lost device ends the panel, after its record line, so that
// the service manager sees a failure and restarts it.
class HeadlessPanel : public QObject, private PanelObserver
{
    Q_OBJECT
public:
    // How the panel ends: its exit status and the record's exit reason.
    using End = std::function<void(int status, const QString &how)>;

    // panel and record outlive this object.
    HeadlessPanel(PanelControl &panel, SwitchingRecord &record, End end, QObject *parent = nullptr);
    ~HeadlessPanel() override;

private:
    void portLost() override;

    PanelControl &m_panel;
    End m_end;
};
