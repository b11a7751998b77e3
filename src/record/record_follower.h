#pragma once

#include <QString>

// Whoever takes the record's lines as they are written: the plant bridge
// publishes them.
class RecordFollower
{
public:
    virtual ~RecordFollower() = default;
    // The whole line, "TIMESTAMP EVENT DETAIL", without its newline.
    virtual void lineWritten(const QString &line) = 0;
};
