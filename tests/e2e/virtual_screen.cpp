/*
 * Starts an Xvfb server and learns its display number through a pipe. It hands out an environment
 * aimed at that display and runs X tools there under a deadline, returning their exit code and
 * output. start() must succeed before environment(), run() or runChecked() are useful, since until
 * then m_display is empty; stop() and the destructor end the server and clear the display.
 */
#include "virtual_screen.h"

#include "child_process.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

QString ToolResult::describe(const QString &program) const
{
    // Each output stream is cut to its first 2000 bytes so a chatty tool cannot flood a failure
    // message.
    return QStringLiteral("%1: %2 (exit %3)\nstdout: %4\nstderr: %5")
        .arg(program, finished ? QStringLiteral("finished") : QStringLiteral("did not finish"))
        .arg(exitCode)
        .arg(QString::fromLocal8Bit(out.left(2000)), QString::fromLocal8Bit(err.left(2000)));
}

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
    // The child keeps writeEnd, the descriptor whose number -displayfd names, while other
    // inherited descriptors are handed to closeInheritedFds.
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
    // The parent closed its own write end, so once Xvfb exits without writing, read() returns 0
    // and the loop stops instead of waiting out the deadline.
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        pollfd p{readEnd, POLLIN, 0};
        // Polling in 100 ms steps lets the deadline be checked; a timeout or interrupted poll just
        // loops again.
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
    // For example "99\n" trims to "99" and gives display ":99"; a read cut off as "9" with no
    // newline, or non-digits, is refused.
    const int n = number.trimmed().toInt(&isNumber);
    if (!number.endsWith('\n') || !isNumber) {
        // The short wait lets Xvfb finish writing, so its merged output is complete for the
        // message.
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
    // Closing stdin gives the tool end-of-file, even when no input was written, so tools that read
    // stdin can finish.
    p.closeWriteChannel();
    // On timeout, finished stays false and exitCode stays -1, so ok() is false even if the killed
    // tool printed output.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(3000);
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
    // A crash counts as not finished even though waitForFinished succeeded.
    r.finished = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

std::optional<QByteArray> VirtualScreen::runChecked(const QString &program, const QStringList &args,
                                                    QString *why, int timeoutMs,
                                                    const QByteArray &input) const
{
    const ToolResult r = run(program, args, timeoutMs, input);
    if (!r.ok()) {
        *why = r.describe((QStringList{program} + args).join(QLatin1Char(' ')));
        return std::nullopt;
    }
    return r.out;
}
