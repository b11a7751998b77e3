/*
 * Finds the headless program in the folder of the running executable, read through /proc/self/exe,
 * and execs it with this process's arguments, after asking UnixSignals to keep SIGTERM, SIGINT and
 * SIGHUP across the exec.
 */
#include "app/headless_program.h"

#include "app/unix_signals.h"
#include "common/stderr_line.h"
#include "common/system_error.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <unistd.h>

int runHeadlessProgram(char *argv[])
{
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QString program =
        QFileInfo(self).absolutePath() + QLatin1Char('/') + QLatin1String(headlessProgramName);
    const QByteArray path = QFile::encodeName(program);
    UnixSignals::keepAcrossExec({SIGTERM, SIGINT, SIGHUP});
    execv(path.constData(), argv);
    // errno is saved at once, before building the message can change it.
    const int error = errno;
    sayOnStderr(QStringLiteral("Cannot run the headless program %1: %2")
                    .arg(program, systemErrorText(error)));
    return 1;
}
