#pragma once

#include <QByteArray>
#include <QString>

// Who asked for a command. The rules treat them differently: only remote
// callers (the bus and the broker, told apart by their cause) can be locked
// out or limited; the panel's own commands for the interlock and the grab
// and release states are never refused.
enum class CommandSource {
    Click, // a button of the window
    Blink, // a blink timer's tick
    Follower, // channel 11 and 10 following channel 12
    Remote, // a bus or broker caller, running a button's handler
    Panel, // the panel's own: the interlock's OFF, the grab and release states
};

// One command on its way to the wire.
struct SwitchCommand
{
    QByteArray message; // i01111, ...
    CommandSource source = CommandSource::Click;
    // The record's cause: `button "вкл"`, `follows "12 ВКлюЧЕно"`, the remote
    // caller, `interlock for i01111`, `grab_state`.
    QString cause;

    // 11 or 10 for a switching command, 0 for anything else.
    unsigned channel() const;
    bool on() const;
};

// The OFF command of channel 11 or 10.
QByteArray offCommand(unsigned channel);
