#pragma once

#include "switching/switch_command.h"

#include <QByteArray>
#include <QString>

// What the switchboard is wired to: the wire itself, and whoever accounts
// for each command (the panel, which tells its record and its observers).
class SwitchingEnds
{
public:
    // What became of a message handed to the line.
    enum class Handover {
        Queued, // in the line's output queue, which only a close or a loss empties
        NoRoom, // the queue is full: nothing was written; try again once the line moves
        PortClosed, // no port is open: nothing was written
    };

    virtual ~SwitchingEnds() = default;

    // Hands the command's message to the line's output queue, whole or not at
    // all; never waits.
    virtual Handover write(const SwitchCommand &command) = 0;
    // Bytes handed to the line since the port opened, and how many of those
    // have left it for the device.
    virtual quint64 bytesHandedOver() const = 0;
    virtual quint64 bytesTransmitted() const = 0;
    // A command was handed to the line (delivered), or found no port open.
    virtual void sent(const SwitchCommand &command, bool delivered) = 0;
    // A waiting command that will never go out, and why: a later command for
    // its channel took its place, or the port was released, lost or closed.
    virtual void withheld(const SwitchCommand &command, const QString &why) = 0;
    // A rule refused a remote caller: what it asked for ("switch 11 ON",
    // "grab"), its cause, and the rule ("remote=off").
    virtual void refused(const QString &asked, const QString &cause, const QString &rule) = 0;
    // Nothing has gone out for ms while commands waited for the line: said
    // once, until the line moves again.
    virtual void lineStuck(int ms) = 0;
};
