#pragma once

#include "app/plant_module_loader.h"
#include "app/unix_signals.h"
#include "record/switching_record.h"

#include <functional>
#include <memory>

class Panel;
class ProgramStart;

// What both programs do once their application object exists: the record's
// first line, the plant bridge's module, the signals that end the panel, the
// service manager, the desktop bus and the bridge around the one panel, and
// the event loop.
class PanelSession
{
public:
    // How the panel ends: its exit status and the record's exit reason.
    using End = std::function<void(int status, const QString &how)>;

    // start outlives the session and has opened its record.
    explicit PanelSession(ProgramStart &start);

    SwitchingRecord &record() { return m_record; }
    // A signal came before the panel existed: the record says so, and the
    // device is not even grabbed.
    bool endedBeforeThePanel();

    // Runs panel until end is called. Headless, a refused first grab ends
    // it at once with status 1; with a window, show() shows it first.
    int run(Panel &panel, const End &end, bool headless, const std::function<void()> &show = {});

private:
    ProgramStart &m_start;
    SwitchingRecord m_record;
    std::unique_ptr<PlantModuleLoader> m_plant;
    UnixSignals m_signals;
};
