#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// Debian's picocom on a device, as an operator runs it beside the panel. Run
// as another user, it goes through runuser -u USER.
class PicocomProcess
{
public:
    static bool isInstalled();

    struct Attempt
    {
        bool gotDevice = false;
        QByteArray output;
    };
    // Runs it once to set the device up and leave at once (--exit): whether
    // it could open and lock the device.
    static Attempt tryOnce(const QString &path, const QString &user = {});

    explicit PicocomProcess(QString user = {});
    ~PicocomProcess();
    PicocomProcess(const PicocomProcess &) = delete;
    PicocomProcess &operator=(const PicocomProcess &) = delete;

    // Starts it in the foreground on path, its input a pipe that stays open
    // (it leaves at the end of its input), and waits until it has the device.
    bool hold(const QString &path, QString *why);
    // Ends its input: it lets the device go and leaves.
    bool quit();
    // picocom's own pid when run as this process's user, runuser's otherwise.
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }

private:
    QString m_user;
    QProcess m_process;
};
