#pragma once

#include "switching/switch_command.h"

#include <QByteArray>
#include <QString>

// What the switchboard is wired to: the wire itself, and whoever accounts
// for each command (the window, which tells its record and its observers).
class SwitchingEnds
{
public:
    virtual ~SwitchingEnds() = default;

    // Puts message on the wire; false when it did not go out.
    virtual bool write(const QByteArray &message) = 0;
    // A command was written, or tried: delivered is write()'s answer.
    virtual void sent(const SwitchCommand &command, bool delivered) = 0;
    // A waiting command that will never go out, and why: a later command for
    // its channel took its place, or the port was released.
    virtual void withheld(const SwitchCommand &command, const QString &why) = 0;
    // A rule refused a remote caller: what it asked for ("switch 11 ON",
    // "grab"), its cause, and the rule ("remote=off").
    virtual void refused(const QString &asked, const QString &cause, const QString &rule) = 0;
};
