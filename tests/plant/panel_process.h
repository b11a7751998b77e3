#pragma once

// The built panel as an operator starts it: offscreen, a pseudo-terminal as
// its device, joined to a broker. A service's manager starts it with more in
// its environment (the notify socket, the watchdog).

#include "child_process.h"
#include "pty_device.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

#include <memory>

class PanelProcess
{
public:
    PanelProcess(const QString &brokerUrl, const QString &id, const QStringList &extra = {},
                 const QProcessEnvironment &added = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("RELAYPANEL_COM3"));
        env.insert(added);
        process.setProcessEnvironment(env);
        process.setChildProcessModifier([] { closeInheritedFds(); });
        process.start(QStringLiteral(RELAYPANEL_EXECUTABLE),
                      QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                  QStringLiteral("--port"), device.slavePath(),
                                  QStringLiteral("--mqtt"), brokerUrl, QStringLiteral("--mqtt-id"),
                                  id}
                          + extra);
    }
    ~PanelProcess() { stopProcess(process); }

    // Whether stderr says fragment within timeoutMs.
    bool waitForStderr(const QString &fragment, int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                process.waitForReadyRead(10);
                m_stderr += QString::fromLocal8Bit(process.readAllStandardError());
                return m_stderr.contains(fragment);
            },
            timeoutMs);
    }
    QString stderrText() const { return m_stderr; }

    PtyDevice device;
    QProcess process;

private:
    QString m_stderr;
};
