#pragma once

#include "common/stderr_line.h"

#include <QString>

// Where the grab and release sequences write their one line each; the window
// supplies its log box.
class PortLog
{
public:
    virtual ~PortLog() = default;
    virtual void appendLine(const QString &line) = 0;
    // Why a grab was refused or the port lost ("DEVICE (PORT): REASON"), for
    // whoever started the program: the log box's lines stay as they are, so
    // the reason goes to the program's error output.
    virtual void explain(const QString &reason) { sayOnStderr(reason); }
};
