#pragma once

#include "plant/command_judge.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

// A command the broker sent that passed every check, waiting for the panel's
// thread.
struct WaitingCommand
{
    CommandVerdict verdict;
    QString topic;
    QByteArray payloadHead;
};

// What the bridge's network thread hands to the panel's thread: at most one
// command waiting per channel (11, 10, and the port's GRAB and RELEASE), a
// later one replacing it as the interlock's queue does; whether Home
// Assistant said it is online; whether refusals want writing. When it goes
// from empty to not empty it calls wake, which posts the one call that takes
// it: however fast messages come, the panel's event queue holds at most one
// call of the bridge's, and the mailbox a handful of commands.
class CommandMailbox
{
public:
    // wake: on the network thread; posts a call to take() to the panel's
    // thread.
    explicit CommandMailbox(std::function<void()> wake) : m_wake(std::move(wake)) {}

    // The command that was waiting on the same channel and is replaced, if
    // one was.
    std::optional<WaitingCommand> put(const WaitingCommand &command);
    void homeAssistantOnline();
    // Only wakes the panel's thread: the refusals wait in their tally.
    void refusalsDue();

    struct Contents
    {
        QList<WaitingCommand> commands; // in the order they came
        bool homeAssistantOnline = false;
    };
    // On the panel's thread: everything, leaving the mailbox empty.
    Contents take();

private:
    // Under m_mutex: marks the mailbox not empty; true when it was.
    bool fill();

    struct Waiting
    {
        WaitingCommand command;
        quint64 order;
    };

    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::map<unsigned, Waiting> m_waiting; // by channel; 0: the port
    quint64 m_order = 0;
    bool m_homeAssistantOnline = false;
    bool m_full = false; // a call to take() is on its way
};
