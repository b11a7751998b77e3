#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

// relaypanel-sim running for one test, its output collected line by line.
class SimProcess
{
public:
    explicit SimProcess(const QStringList &args)
    {
        m_proc.setProgram(QStringLiteral(RELAYPANEL_SIM_BINARY));
        m_proc.setArguments(args);
        m_proc.start();
    }
    ~SimProcess()
    {
        if (QTest::currentTestFailed()) {
            collect();
            qWarning().noquote() << "relaypanel-sim said:\n" + m_lines.join(QLatin1Char('\n'));
        }
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }

    QProcess &process() { return m_proc; }

    // The first line that matches and comes after the lines looked at so
    // far; empty if none turns up in time.
    QRegularExpressionMatch waitForLine(const QString &pattern, int timeoutMs = 5000)
    {
        const QRegularExpression re(pattern);
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (m_next < m_lines.size()) {
                const auto m = re.match(m_lines.at(m_next++));
                if (m.hasMatch())
                    return m;
            }
            if (deadline.hasExpired() || m_proc.state() == QProcess::NotRunning)
                return {};
            // Keeps this process's event loop turning meanwhile: a panel
            // under test sends and polls from it.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            m_proc.waitForReadyRead(10);
            collect();
        }
    }

    // The device the simulator plays, once it has named it; empty if it
    // named none in time.
    QString portPath()
    {
        if (m_portPath.isEmpty())
            m_portPath = waitForLine(QStringLiteral("^relaypanel-sim: device at (/dev/pts/\\d+)$"))
                             .captured(1);
        return m_portPath;
    }

    bool waitForExit(int timeoutMs = 5000)
    {
        const bool done = m_proc.waitForFinished(timeoutMs);
        collect();
        return done;
    }

    QStringList lines() const { return m_lines; }

private:
    void collect()
    {
        m_partial += m_proc.readAllStandardOutput();
        int nl;
        while ((nl = m_partial.indexOf('\n')) >= 0) {
            m_lines << QString::fromLocal8Bit(m_partial.left(nl));
            m_partial.remove(0, nl + 1);
        }
    }

    QProcess m_proc;
    QByteArray m_partial;
    QStringList m_lines;
    qsizetype m_next = 0;
    QString m_portPath;
};
