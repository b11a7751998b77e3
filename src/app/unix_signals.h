#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

// Turns SIGTERM, SIGINT, SIGHUP (or whichever are asked for) into a Qt signal
// in the event loop, the self-pipe way: the handler only writes a byte, and a
// socket notifier does the rest on the main thread. A second signal while the
// first is still being handled ends the program at once, for an operator
// whose panel does not close.
class UnixSignals : public QObject
{
    Q_OBJECT
public:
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
