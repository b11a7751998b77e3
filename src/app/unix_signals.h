#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

// Turns SIGTERM, SIGINT, SIGHUP (or whichever are asked for) into a Qt signal
// in the event loop, the self-pipe way: the handler only writes a byte, and a
// socket notifier does the rest on the main thread. A second signal while the
// first is still being handled ends the program at once, for an operator
// whose panel does not close.
//
// The program catches them from its first moment (catchFromNow, before any
// application object exists): a signal during the start is kept in the pipe
// and delivered once the event loop runs, instead of killing the program
// with whatever it holds.
class UnixSignals : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers; needs no application object. The first call
    // decides which signals are caught.
    static void catchFromNow(std::initializer_list<int> signalNumbers);
    // The first signal caught so far; 0 when none.
    static int caught();
    // Before this process becomes another program (exec), which catches
    // the same signals from its own start: they are blocked, so that one
    // coming meanwhile waits for it instead of killing it, and one caught
    // here already is made to wait for it too.
    static void keepAcrossExec(std::initializer_list<int> signalNumbers);

    // Delivers what catchFromNow catches (catching signalNumbers now if
    // nothing was caught yet) as received().
    explicit UnixSignals(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);
    ~UnixSignals() override;

    // "SIGTERM" for SIGTERM.
    static QString name(int signalNumber);

signals:
    void received(int signalNumber);

private:
    static void handle(int signalNumber);
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};
