#pragma once

#include <QString>

// Where the grab and release sequences write their one line each; the window
// supplies its log box.
class PortLog
{
public:
    virtual ~PortLog() = default;
    virtual void appendLine(const QString &line) = 0;
};
