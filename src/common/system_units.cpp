/*
 * Detects systemd by its runtime directory and asks systemctl for a unit's state, giving nullopt
 * when neither answers.
 */
#include "common/system_units.h"

#include <QFileInfo>
#include <QProcess>

bool systemdRunsHere()
{
    return QFileInfo(QStringLiteral("/run/systemd/system")).isDir();
}

std::optional<QString> unitActiveState(const QString &unit)
{
    if (!systemdRunsHere())
        return std::nullopt;
    QProcess systemctl;
    // The "--" keeps a unit name that starts with a dash from being read as an option.
    systemctl.start(QStringLiteral("systemctl"),
                    {QStringLiteral("is-active"), QStringLiteral("--"), unit});
    // A service manager that does not answer is no answer either.
    if (!systemctl.waitForFinished(5000)) {
        systemctl.kill();
        systemctl.waitForFinished(1000);
        return std::nullopt;
    }
    const QString state = QString::fromLocal8Bit(systemctl.readAllStandardOutput()).trimmed();
    // is-active exits non-zero for an inactive unit, so the exit code is not checked. Only a crash
    // or empty output counts as no answer.
    if (systemctl.exitStatus() != QProcess::NormalExit || state.isEmpty())
        return std::nullopt;
    return state;
}
