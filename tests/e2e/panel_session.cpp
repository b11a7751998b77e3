// PanelSession's process: started on the screen, looked at through /proc,
// ended. What the operator does with its window is in panel_actions.cpp.
#include "panel_session.h"

#include "child_process.h"
#include "process_probe.h"
#include "screenshot.h"
#include "x_windows.h"

#include <QDeadlineTimer>
#include <QDir>

// ----------------------------------------------------------- the process ---

PanelSession::PanelSession(const VirtualScreen &screen, QString executable)
    : m_screen(screen), m_executable(std::move(executable)), m_device(std::make_unique<PtyDevice>())
{}

PanelSession::~PanelSession()
{
    // Stops the panel if it is still running when the session ends.
    kill();
}

bool PanelSession::fail(const QString &why)
{
    // Returns false so callers can write "return fail(...)".
    m_error = why;
    return false;
}

qint64 PanelSession::pid() const
{
    // 0 until start() has made the process.
    return m_panel ? m_panel->processId() : 0;
}

QByteArray PanelSession::output()
{
    // Appends what was read since the last call, building the whole output across calls.
    if (m_panel)
        m_output += m_panel->readAll();
    return m_output;
}

bool PanelSession::launch(const QMap<QString, QString> &env, int timeoutMs)
{
    if (!start(env))
        return false;
    const auto window = x_windows::findVisible(m_screen, pid(), QStringLiteral("^Form1$"), true,
                                               timeoutMs, &m_error);
    if (!window)
        return fail(m_error + QStringLiteral("\npanel output: ")
                    + QString::fromLocal8Bit(output()));
    m_window = *window;
    const auto area = x_windows::clientArea(m_screen, m_window, &m_error);
    if (!area)
        return false;
    m_clientArea = *area;
    return true;
}

bool PanelSession::start(const QMap<QString, QString> &env)
{
    QProcessEnvironment e = m_screen.environment();
    // Uses the X backend so the window shows on the virtual screen.
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Set before the loop, so env can replace or remove COM3 like any other variable.
    e.insert(QStringLiteral("RELAYPANEL_COM3"), m_device->slavePath());
    for (auto it = env.cbegin(); it != env.cend(); ++it) {
        if (it.value().isEmpty())
            e.remove(it.key());
        else
            e.insert(it.key(), it.value());
    }

    m_panel = std::make_unique<QProcess>();
    m_panel->setProcessEnvironment(e);
    // Merges stderr into stdout so output() holds both in one stream.
    m_panel->setProcessChannelMode(QProcess::MergedChannels);
    // Runs closeInheritedFds in the child before the panel's program starts.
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

// ----------------------------------------------------------------- ending ---

bool PanelSession::closeWindow()
{
    return x_windows::close(m_screen, m_window, &m_error);
}

bool PanelSession::waitForExit(int timeoutMs)
{
    if (!m_panel)
        return fail(QStringLiteral("the panel was never started"));
    QDeadlineTimer deadline(timeoutMs);
    // Waits in 50 ms steps until the process is NotRunning or the deadline passes.
    while (m_panel->state() != QProcess::NotRunning) {
        if (deadline.hasExpired())
            return fail(QStringLiteral("the panel is still running"));
        m_panel->waitForFinished(50);
    }
    // Collects the last of the output once the process has ended.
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
    // The file name carries the current test function, as in e2e-launches.png.
    const QString shot = QDir::current().filePath(
        QStringLiteral("e2e-%1.png").arg(QString::fromLatin1(QTest::currentTestFunction())));
    QString why;
    if (!screenshot::grab(m_screen, QStringLiteral("root"), shot, &why))
        qWarning("%s", qPrintable(why));
    qInfo("screen: %s\nlast error: %s\npanel output:\n%s", qPrintable(shot), qPrintable(m_error),
          output().constData());
}
