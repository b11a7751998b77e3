#include "panel_session.h"

#include "child_process.h"
#include "process_probe.h"
#include "vocabulary/form1.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <xcb/xcb.h>

namespace {

// Lets the test's own event loop run while waiting on something outside it.
void pause(int ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    QThread::msleep(static_cast<unsigned long>(ms));
}

} // namespace

QString ToolResult::describe(const QString &program) const
{
    return QStringLiteral("%1: %2 (exit %3)\nstdout: %4\nstderr: %5")
        .arg(program, finished ? QStringLiteral("finished") : QStringLiteral("did not finish"))
        .arg(exitCode)
        .arg(QString::fromLocal8Bit(out.left(2000)), QString::fromLocal8Bit(err.left(2000)));
}

// ---------------------------------------------------------------- screen ---

VirtualScreen::~VirtualScreen()
{
    stop();
}

bool VirtualScreen::start(QString *why, int timeoutMs)
{
    // Xvfb picks the first free display number itself and writes it to the
    // pipe once it accepts clients, so parallel suites never collide and
    // there is nothing to poll for.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *why = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const int readEnd = fds[0];
    const int writeEnd = fds[1];
    m_xvfb = std::make_unique<QProcess>();
    m_xvfb->setProcessChannelMode(QProcess::MergedChannels);
    m_xvfb->setChildProcessModifier([writeEnd] { closeInheritedFds(writeEnd); });
    m_xvfb->start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QString::number(writeEnd),
                   QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    ::close(writeEnd);
    if (!m_xvfb->waitForStarted(5000)) {
        ::close(readEnd);
        *why = QStringLiteral("Xvfb did not start: %1").arg(m_xvfb->errorString());
        return false;
    }

    QByteArray number;
    QDeadlineTimer deadline(timeoutMs);
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        pollfd p{readEnd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[32];
        const ssize_t n = ::read(readEnd, buf, sizeof buf);
        if (n <= 0)
            break; // Xvfb went away without naming a display
        number.append(buf, n);
    }
    ::close(readEnd);
    bool isNumber = false;
    const int n = number.trimmed().toInt(&isNumber);
    if (!number.endsWith('\n') || !isNumber) {
        m_xvfb->waitForFinished(1000);
        *why = QStringLiteral("Xvfb named no display: %1")
                   .arg(QString::fromLocal8Bit(m_xvfb->readAll()));
        stop();
        return false;
    }
    m_display = QStringLiteral(":%1").arg(n);
    return true;
}

void VirtualScreen::stop()
{
    if (m_xvfb)
        stopProcess(*m_xvfb);
    m_xvfb.reset();
    m_display.clear();
}

bool VirtualScreen::isRunning() const
{
    return m_xvfb && m_xvfb->state() == QProcess::Running;
}

QProcessEnvironment VirtualScreen::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), m_display);
    return env;
}

ToolResult VirtualScreen::run(const QString &program, const QStringList &args, int timeoutMs,
                              const QByteArray &input) const
{
    ToolResult r;
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setChildProcessModifier([] { closeInheritedFds(); });
    p.start(program, args);
    if (!p.waitForStarted(5000)) {
        r.err = p.errorString().toLocal8Bit();
        return r;
    }
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(3000);
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
    r.finished = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

bool VirtualScreen::setClipboard(const QByteArray &bytes, QString *why) const
{
    const ToolResult r = run(QStringLiteral("xclip"),
                             {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                              QStringLiteral("-t"), QStringLiteral("UTF8_STRING"),
                              QStringLiteral("-i")},
                             10000, bytes);
    if (!r.ok())
        *why = r.describe(QStringLiteral("xclip -i"));
    return r.ok();
}

// ----------------------------------------------------------------- panel ---

PanelSession::PanelSession(const VirtualScreen &screen, QString executable)
    : m_screen(screen), m_executable(std::move(executable)), m_device(std::make_unique<PtyDevice>())
{}

PanelSession::~PanelSession()
{
    kill();
}

bool PanelSession::fail(const QString &why)
{
    m_error = why;
    return false;
}

bool PanelSession::fail(const QString &program, const ToolResult &r)
{
    return fail(r.describe(program));
}

qint64 PanelSession::pid() const
{
    return m_panel ? m_panel->processId() : 0;
}

QByteArray PanelSession::output()
{
    if (m_panel)
        m_output += m_panel->readAll();
    return m_output;
}

bool PanelSession::launch(const QMap<QString, QString> &env, int timeoutMs)
{
    if (!start(env))
        return false;
    const auto window = findVisible(QStringLiteral("^Form1$"), true, timeoutMs);
    if (!window)
        return fail(m_error + QStringLiteral("\npanel output: ")
                    + QString::fromLocal8Bit(output()));
    m_window = *window;

    const ToolResult g = m_screen.run(
        QStringLiteral("xdotool"),
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), m_window});
    if (!g.ok())
        return fail(QStringLiteral("xdotool"), g);
    QMap<QString, int> v;
    for (const QByteArray &line : g.out.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            v.insert(QString::fromLatin1(line.left(eq)), line.mid(eq + 1).toInt());
    }
    m_clientArea = QRect(v.value(QStringLiteral("X")), v.value(QStringLiteral("Y")),
                         v.value(QStringLiteral("WIDTH")), v.value(QStringLiteral("HEIGHT")));
    return true;
}

bool PanelSession::start(const QMap<QString, QString> &env)
{
    QProcessEnvironment e = m_screen.environment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    e.insert(QStringLiteral("RELAYPANEL_COM3"), m_device->slavePath());
    for (auto it = env.cbegin(); it != env.cend(); ++it) {
        if (it.value().isEmpty())
            e.remove(it.key());
        else
            e.insert(it.key(), it.value());
    }

    m_panel = std::make_unique<QProcess>();
    m_panel->setProcessEnvironment(e);
    m_panel->setProcessChannelMode(QProcess::MergedChannels);
    m_panel->setChildProcessModifier([] { closeInheritedFds(); });
    m_panel->start(m_executable, m_arguments);
    if (!m_panel->waitForStarted(5000))
        return fail(
            QStringLiteral("%1 did not start: %2").arg(m_executable, m_panel->errorString()));
    return true;
}

long PanelSession::residentKiB() const
{
    return process_probe::residentKiB(pid_t(pid()));
}

double PanelSession::cpuSeconds() const
{
    return process_probe::cpuSeconds(pid_t(pid()));
}

QStringList PanelSession::openPaths() const
{
    QStringList paths;
    for (const std::string &path : process_probe::openPaths(pid_t(pid())))
        paths << QString::fromStdString(path);
    return paths;
}

bool PanelSession::xdotool(const QStringList &args, int timeoutMs)
{
    const ToolResult r = m_screen.run(QStringLiteral("xdotool"), args, timeoutMs);
    return r.ok() || fail(QStringLiteral("xdotool ") + args.join(QLatin1Char(' ')), r);
}

std::optional<QString> PanelSession::findVisible(const QString &namePattern, bool sync,
                                                 int timeoutMs)
{
    QStringList args{QStringLiteral("search")};
    if (sync)
        args << QStringLiteral("--sync");
    args << QStringLiteral("--all") << QStringLiteral("--onlyvisible") << QStringLiteral("--pid")
         << QString::number(pid()) << QStringLiteral("--name") << namePattern;
    const ToolResult r = m_screen.run(QStringLiteral("xdotool"), args, timeoutMs);
    const QByteArray first = r.out.split('\n').value(0).trimmed();
    if (!r.ok() || first.isEmpty()) {
        fail(QStringLiteral("no visible window %1 of pid %2: ").arg(namePattern).arg(pid())
             + r.describe(QStringLiteral("xdotool")));
        return std::nullopt;
    }
    return QString::fromLatin1(first);
}

bool PanelSession::focusWindow(const QString &window)
{
    // With no window manager nobody hands out the keyboard focus on a click;
    // do what a click-to-focus manager would.
    return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
}

bool PanelSession::clickAt(QPoint client)
{
    const QPoint at = m_clientArea.topLeft() + client;
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

bool PanelSession::click(const QString &control)
{
    const auto c = form1::control(control);
    if (!c)
        return fail(QStringLiteral("no control named %1").arg(control));
    return clickAt(c->bounds.center());
}

bool PanelSession::keys(const QStringList &keys, const QString &window)
{
    if (!focusWindow(window.isEmpty() ? m_window : window))
        return false;
    return xdotool(
        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} + keys);
}

bool PanelSession::typeInto(const QString &control, const QString &text)
{
    if (!focusWindow(m_window) || !click(control))
        return false;
    if (!xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}))
        return false;
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), text});
}

bool PanelSession::pasteInto(const QString &control, const QByteArray &bytes)
{
    QString why;
    if (!m_screen.setClipboard(bytes, &why))
        return fail(why);
    if (!focusWindow(m_window) || !click(control))
        return false;
    return xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"),
                    QStringLiteral("ctrl+a"), QStringLiteral("ctrl+v")});
}

bool PanelSession::moveWindow(QPoint topLeft)
{
    if (!xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), m_window,
                  QString::number(topLeft.x()), QString::number(topLeft.y())}))
        return false;
    m_clientArea.moveTopLeft(topLeft);
    return true;
}

std::optional<QByteArray> PanelSession::clipboardStamp()
{
    // When the owner took the clipboard; with no owner xclip fails.
    const ToolResult r = m_screen.run(QStringLiteral("xclip"),
                                      {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                       QStringLiteral("-o"), QStringLiteral("-t"),
                                       QStringLiteral("TIMESTAMP")});
    if (!r.ok())
        return std::nullopt;
    return r.out;
}

std::optional<QString> PanelSession::readText(const QString &control)
{
    const auto before = clipboardStamp();
    if (!focusWindow(m_window) || !click(control)
        || !xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"),
                     QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}))
        return std::nullopt;

    // The copy is done once the clipboard carries a new owner's stamp.
    QDeadlineTimer deadline(5000);
    for (;;) {
        const auto now = clipboardStamp();
        if (now && now != before)
            break;
        if (deadline.hasExpired()) {
            fail(QStringLiteral("ctrl+c in %1 did not take the clipboard").arg(control));
            return std::nullopt;
        }
        pause(20);
    }
    const ToolResult r = m_screen.run(QStringLiteral("xclip"),
                                      {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                       QStringLiteral("-o"), QStringLiteral("-t"),
                                       QStringLiteral("UTF8_STRING")});
    if (!r.ok()) {
        fail(QStringLiteral("xclip"), r);
        return std::nullopt;
    }
    return QString::fromUtf8(r.out);
}

QString PanelSession::textOf(const QString &control)
{
    const auto text = readText(control);
    if (!text)
        qWarning("%s", qPrintable(m_error));
    return text.value_or(QStringLiteral("<unreadable>"));
}

std::optional<QColor> PanelSession::pixelAt(QPoint client)
{
    const QPoint at = m_clientArea.topLeft() + client;
    const ToolResult r = m_screen.run(
        QStringLiteral("import"),
        {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
         QStringLiteral("1x1+%1+%2").arg(at.x()).arg(at.y()), QStringLiteral("-depth"),
         QStringLiteral("8"), QStringLiteral("txt:-")});
    static const QRegularExpression hex(QStringLiteral("#([0-9A-Fa-f]{6})\\b"));
    const auto m = hex.match(QString::fromLatin1(r.out));
    if (!r.ok() || !m.hasMatch()) {
        fail(QStringLiteral("import"), r);
        return std::nullopt;
    }
    return QColor(QLatin1Char('#') + m.captured(1));
}

std::optional<QString> PanelSession::waitForErrorBox(int timeoutMs)
{
    const QString caption = QFileInfo(m_executable).fileName();
    return findVisible(QLatin1Char('^') + QRegularExpression::escape(caption) + QLatin1Char('$'),
                       true, timeoutMs);
}

bool PanelSession::waitForNoErrorBox(int timeoutMs)
{
    const QString caption = QFileInfo(m_executable).fileName();
    QDeadlineTimer deadline(timeoutMs);
    while (findVisible(QLatin1Char('^') + QRegularExpression::escape(caption) + QLatin1Char('$'),
                       false, 5000)) {
        if (deadline.hasExpired())
            return fail(QStringLiteral("the error box is still up"));
        pause(50);
    }
    return true;
}

std::optional<QStringList> PanelSession::readBoxText(const QString &box)
{
    // Qt copies a message box's text with ctrl+c only on Windows, and its
    // label is not selectable, so the text is read off the screen. The icon
    // sits in the box's left 44 pixels; without it tesseract reads only text.
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("box.png"));
    const QString big = dir.filePath(QStringLiteral("big.png"));
    ToolResult r = m_screen.run(QStringLiteral("import"), {QStringLiteral("-window"), box, shot});
    if (!r.ok()) {
        fail(QStringLiteral("import"), r);
        return std::nullopt;
    }
    r = m_screen.run(QStringLiteral("convert"),
                     {shot, QStringLiteral("-chop"), QStringLiteral("44x0"),
                      QStringLiteral("-colorspace"), QStringLiteral("Gray"),
                      QStringLiteral("-resize"), QStringLiteral("300%"), big});
    if (!r.ok()) {
        fail(QStringLiteral("convert"), r);
        return std::nullopt;
    }
    r = m_screen.run(QStringLiteral("tesseract"),
                     {big, QStringLiteral("stdout"), QStringLiteral("--psm"), QStringLiteral("6")},
                     30000);
    if (!r.ok()) {
        fail(QStringLiteral("tesseract"), r);
        return std::nullopt;
    }
    QString text = QString::fromUtf8(r.out);
    // Typographic quotes are what OCR makes of the plain ones.
    for (const QChar q : {QChar(0x2018), QChar(0x2019), QChar(0x201A), QChar(0x2032)})
        text.replace(q, QLatin1Char('\''));
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    return lines;
}

QString PanelSession::errorBoxLine()
{
    const auto box = waitForErrorBox();
    const auto lines = box ? readBoxText(*box) : std::nullopt;
    if (lines && !lines->isEmpty())
        return lines->first();
    if (lines)
        fail(QStringLiteral("no text read off the box"));
    qWarning("%s", qPrintable(m_error));
    return QStringLiteral("<unreadable>");
}

bool PanelSession::dismissErrorBox()
{
    const auto box = waitForErrorBox();
    return box && keys({QStringLiteral("Return")}, *box) && waitForNoErrorBox();
}

bool PanelSession::closeWindow()
{
    // WM_DELETE_WINDOW, the message a window manager's close button sends.
    xcb_connection_t *c = xcb_connect(m_screen.display().toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return fail(QStringLiteral("cannot connect to %1").arg(m_screen.display()));
    }
    auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    };
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = m_window.toUInt();
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
    // A round trip, so the message has reached the server before we go.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return true;
}

bool PanelSession::waitForExit(int timeoutMs)
{
    if (!m_panel)
        return fail(QStringLiteral("the panel was never started"));
    QDeadlineTimer deadline(timeoutMs);
    while (m_panel->state() != QProcess::NotRunning) {
        if (deadline.hasExpired())
            return fail(QStringLiteral("the panel is still running"));
        m_panel->waitForFinished(50);
    }
    output();
    return true;
}

void PanelSession::kill()
{
    if (m_panel) {
        stopProcess(*m_panel);
        output();
    }
}

void PanelSession::reportFailure()
{
    const QString shot = QDir::current().filePath(
        QStringLiteral("e2e-%1.png").arg(QString::fromLatin1(QTest::currentTestFunction())));
    m_screen.run(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), shot});
    qInfo("screen: %s\nlast error: %s\npanel output:\n%s", qPrintable(shot), qPrintable(m_error),
          output().constData());
}
