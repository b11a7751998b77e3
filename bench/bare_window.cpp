// An empty Qt Widgets window with the panel's title, place and size: what
// any Qt 6 program of this shape costs to start and keep in memory, the
// floor the panel's own figures are set beside. With QT_QPA_PLATFORM=offscreen
// it is the floor of the headless panel.
//
//   --text     adds one label, so the font machinery starts as it does for
//              any window that shows text
//   --tick MS  wakes every MS milliseconds on a precise timer and does
//              nothing, the floor for a program that polls at that rate
//
// With NOTIFY_SOCKET set it says READY=1 there once its window is shown, as
// the panel does once it is up: how a start without a window to see is timed.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// One datagram, as the service manager's protocol has it; written here
// rather than taken from libsystemd, so that the floor maps no more than Qt.
void notifyReady()
{
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (address.sun_path[0] == '@') // the abstract namespace
        address.sun_path[0] = '\0';
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    static const char ready[] = "READY=1";
    ::sendto(fd, ready, sizeof ready - 1, 0, reinterpret_cast<const sockaddr *>(&address),
             socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size())));
    ::close(fd);
}

} // namespace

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
