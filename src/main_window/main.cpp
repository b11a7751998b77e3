#include "main_window/command_line.h"
#include "main_window/tform1.h"

#include "device_link/port_sources.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationVersion(QStringLiteral(RELAYPANEL_VERSION));

    // Parsed before any application object exists: QApplication aborts
    // without a display, and help, version and the port list must work
    // over SSH.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CommandLine commandLine;
    const CommandLine::Request request = commandLine.parse(arguments);
    if (request != CommandLine::Request::OpenPanel) {
        QCoreApplication app(argc, argv);
        return commandLine.answer(request);
    }

    setCommandLinePort(commandLine.port());
    QApplication app(argc, argv);
    TForm1 form;
    form.show();
    return app.exec();
}
