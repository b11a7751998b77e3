#pragma once

#include <QByteArray>
#include <QString>
#include <termios.h>

// The device's side of a real pseudo-terminal: the program under test opens
// slavePath() as its serial port, the test reads and writes the master.
class PtyDevice
{
public:
    PtyDevice();
    ~PtyDevice();
    PtyDevice(const PtyDevice &) = delete;
    PtyDevice &operator=(const PtyDevice &) = delete;

    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    // Writes all of data to the line (blocking until the kernel takes it).
    void write(const QByteArray &data);
    // Whatever the program has written so far, without waiting.
    QByteArray readAvailable();
    // Reads until at least n bytes have arrived or timeoutMs passes.
    QByteArray readAtLeast(int n, int timeoutMs = 5000);
    // Collects everything that arrives within quietMs of silence.
    QByteArray readUntilQuiet(int quietMs = 200, int timeoutMs = 5000);
    // Everything the program sends in answer to one thing: at least n bytes,
    // then whatever follows before the line goes quiet.
    QByteArray readAnswer(int n);

    // The line settings as the program left them.
    termios lineSettings() const;
    // Bytes written to the line that the program has not read yet.
    int pendingTowardProgram() const;
    // Waits, without running the event loop (so the program cannot read
    // them meanwhile), until n bytes are pending toward the program.
    bool waitPendingTowardProgram(int n, int timeoutMs = 2000) const;

    // Stops taking what the program writes, as a device that no longer
    // reads: the program's writes find the line full until resumed.
    void holdProgramOutput(bool hold);

    // Hangs up: closes the device side, as when a USB adapter is pulled.
    void hangUp();
    bool isOpen() const { return m_master >= 0; }

private:
    int m_master = -1;
    int m_slaveKeep = -1; // keeps the slave alive between opens by the program
    QString m_slavePath;
};
