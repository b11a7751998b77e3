// relaypanel: the panel in its window. Run headless, it becomes the headless
// program (relaypaneld), which needs no window system at all.
#include "app/headless_program.h"
#include "app/panel_session.h"
#include "app/program_start.h"
#include "common/application.h"
#include "main_window/tform1.h"
#include "toolkit/message_box.h"

#include <QApplication>
#include <QCoreApplication>

namespace {

// Whether QApplication will find a window system: without one it aborts.
bool displayAvailable(const QStringList &arguments)
{
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
           || qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
           || arguments.contains(QStringLiteral("-platform"))
           || arguments.contains(QStringLiteral("--platform"));
}

} // namespace

int main(int argc, char *argv[])
{
    ProgramStart start(argc, argv);
    if (const std::optional<int> done = start.answerFirst())
        return *done;
    // Nothing may wait for a person: no window, no box, no display needed.
    if (start.headless())
        return runHeadlessProgram(argv);

    QString error;
    if (!start.openRecord(&error)) {
        if (displayAvailable(start.arguments())) {
            QApplication app(argc, argv);
            UseMessageBoxes();
            Application->ShowException(error);
        }
        return 1;
    }

    // The window installs its message boxes as it is built.
    QApplication app(argc, argv);
    PanelSession session(start);
    if (session.endedBeforeThePanel())
        return 0;
    TForm1 form(start.settings(), session.record());
    // A window that is never shown does not end the event loop when it
    // closes: the loop is ended here, with the status the service manager
    // is to see.
    const PanelSession::End end = [&form](int status, const QString &how) {
        form.SetExitReason(how);
        form.close();
        QCoreApplication::exit(status);
    };
    return session.run(form.panel(), end, false, [&form] { form.show(); });
}
