#pragma once

// An X server of the test's own (Xvfb), and the X tools run on it.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// How a tool run on the screen ended, with what it printed.
struct ToolResult
{
    bool finished = false; // false: did not start or was killed at the deadline
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool ok() const { return finished && exitCode == 0; }
    QString describe(const QString &program) const;
};

// One Xvfb on a display number nobody else uses; stopped on destruction.
class VirtualScreen
{
public:
    VirtualScreen() = default;
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen &) = delete;
    VirtualScreen &operator=(const VirtualScreen &) = delete;

    bool start(QString *why, int timeoutMs = 15000);
    void stop();
    bool isRunning() const;
    QString display() const { return m_display; }

    // The test's environment aimed at this display, minus the offscreen
    // platform the test process itself runs under.
    QProcessEnvironment environment() const;
    // Runs an X tool on this display; killed if it outlives timeoutMs.
    ToolResult run(const QString &program, const QStringList &args, int timeoutMs = 10000,
                   const QByteArray &input = {}) const;
    // run() for a tool that must succeed: what it printed on stdout, or
    // nothing, with the command line and all the tool said in why.
    std::optional<QByteArray> runChecked(const QString &program, const QStringList &args,
                                         QString *why, int timeoutMs = 10000,
                                         const QByteArray &input = {}) const;

private:
    std::unique_ptr<QProcess> m_xvfb;
    QString m_display;
};
