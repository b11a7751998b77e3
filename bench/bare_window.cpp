// An empty Qt Widgets window with the panel's title, place and size: what
// any Qt 6 program of this shape costs to start and keep in memory, the
// floor the panel's own figures are set beside. With QT_QPA_PLATFORM=offscreen
// it is what a Qt Gui program costs without a screen.
//
//   --text     adds one label, so the font machinery starts as it does for
//              any window that shows text: the windowed panel's floor
//   --tick MS  wakes every MS milliseconds on a precise timer and does
//              nothing, the floor for a program that polls at that rate
//
// With NOTIFY_SOCKET set it says READY=1 there once its window is shown, as
// the panel does once it is up: how a start without a window to see is timed.
#include "ready_notice.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Form1"));
    window.move(280, 229); // the frame's corner, as the panel places itself
    window.resize(458, 364);

    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [] {});
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--text"))
            new QLabel(QStringLiteral("Зацепить порт"), &window);
        else if (args[i] == QLatin1String("--tick") && i + 1 < args.size())
            tick.start(args[++i].toInt());
    }
    window.show();
    notifyReady();
    return app.exec();
}
