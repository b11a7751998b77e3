// relaypaneld: the panel with no window, as a service runs it. A core
// program: Qt Core, SerialPort and DBus, no window system.
#include "app/panel_session.h"
#include "app/program_start.h"
#include "common/application.h"
#include "panel/panel.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    ProgramStart start(argc, argv);
    if (const std::optional<int> done = start.answerFirst())
        return *done;
    QString error;
    if (!start.openRecord(&error))
        return 1;

    QCoreApplication app(argc, argv);
    PanelSession session(start);
    if (session.endedBeforeThePanel())
        return 0;
    Panel panel(start.settings(), session.record());
    Application->HandleEvent([&panel] { panel.start(); });
    const PanelSession::End end = [&panel](int status, const QString &how) {
        panel.close(how);
        QCoreApplication::exit(status);
    };
    return session.run(panel, end, true);
}
