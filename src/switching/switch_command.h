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

// One command on its way to the wire: a channel and the state it is to take.
// It becomes the device's bytes only where it meets the line.
struct SwitchCommand
{
    unsigned channel = 0; // 11 or 10
    bool on = false;
    CommandSource source = CommandSource::Click;
    // The record's cause: `button "вкл"`, `follows "12 ВКлюЧЕно"`, the remote
    // caller, `interlock for i01111`, `grab_state`.
    QString cause;

    // The device's message for it: i01111, ...
    QByteArray message() const;
    // What a remote caller asked for in it: "switch 11 ON".
    QString asked() const;
};
