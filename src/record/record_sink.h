#pragma once

#include "record/record_entry.h"

// Where the record's entries go: a file, the journal. The record formats
// each event once and hands it over; a sink that cannot write keeps count
// and says so itself (RecordOutage), for switching must go on.
class RecordSink
{
public:
    virtual ~RecordSink() = default;
    virtual void record(const RecordEntry &entry) = 0;
};
