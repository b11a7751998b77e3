/*
 * Runs picocom on a serial device, directly or through runuser -u as another user, with its output
 * and errors merged into one stream. tryOnce makes a single --exit run and reports success only on
 * a normal exit with code 0, together with what it printed. hold starts a long-lived instance and
 * reads its output until it announces "Terminal ready"; quit closes its input so it leaves, and
 * the destructor kills it if quit fails or times out.
 */
#include "picocom_process.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The test's own descriptors (a pseudo-terminal's master among them) must
// not live on in picocom: a hang-up would not hang up while it holds one.
void configure(QProcess &p, const QString &user, const QStringList &picocomArgs)
{
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before exec: every descriptor from 3 up is marked close-on-exec, so stdin,
    // stdout and stderr survive and all the others close when picocom starts.
    p.setChildProcessModifier([] { ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC); });
    if (user.isEmpty())
        p.setProgram(QStringLiteral("picocom"));
    else
        p.setProgram(QStringLiteral("runuser"));
    // Through runuser the command becomes runuser -u USER -- picocom, followed by picocom's own
    // arguments.
    p.setArguments(user.isEmpty() ? picocomArgs
                                  : QStringList{QStringLiteral("-u"), user, QStringLiteral("--"),
                                                QStringLiteral("picocom")}
                                        + picocomArgs);
}

} // namespace

bool PicocomProcess::isInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("picocom")).isEmpty();
}

PicocomProcess::Attempt PicocomProcess::tryOnce(const QString &path, const QString &user)
{
    QProcess p;
    configure(p, user,
              {QStringLiteral("--quiet"), QStringLiteral("--noreset"), QStringLiteral("--exit"), path});
    p.start();
    p.closeWriteChannel();
    Attempt a;
    // A run that hangs is killed after ten seconds; its output is kept, prefixed, for the failure
    // message, and gotDevice stays false.
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(3000);
        a.output = "did not finish: " + p.readAll();
        return a;
    }
    a.output = p.readAll();
    a.gotDevice = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return a;
}

PicocomProcess::PicocomProcess(QString user)
    : m_user(std::move(user))
{
}

PicocomProcess::~PicocomProcess()
{
    if (!quit()) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool PicocomProcess::hold(const QString &path, QString *why)
{
    configure(m_process, m_user,
              {QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("--noreset"), path});
    m_process.start();
    QByteArray output;
    QDeadlineTimer deadline(10000);
    // Output is accumulated across reads, so the marker is found even when it arrives split over
    // two reads; an exit or the ten-second deadline ends the wait and puts the output in why.
    while (!output.contains("Terminal ready")) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()) {
            *why = QStringLiteral("picocom did not get %1: %2")
                       .arg(path, QString::fromLocal8Bit(output + m_process.readAll()));
            return false;
        }
        m_process.waitForReadyRead(100);
        output += m_process.readAll();
    }
    return true;
}

bool PicocomProcess::quit()
{
    // A process never started or already gone counts as quit.
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.closeWriteChannel();
    return m_process.waitForFinished(10000);
}
