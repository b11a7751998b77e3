#pragma once

#include "record/record_outage.h"
#include "record/record_sink.h"

// The record in systemd's journal: one entry an event, sent natively
// (sd_journal_sendv) with the fields of journal_fields.h, so that
// `journalctl -t relaypanel RELAYPANEL_CHANNEL=11` answers what a file would
// need grep for. A journal that cannot be reached costs one stderr line an
// episode and a gap entry once it is back, as a full disk does for the file.
class JournalSink : public RecordSink
{
public:
    void record(const RecordEntry &entry) override;

private:
    // False with the reason when the journal did not take the entry.
    bool send(const RecordEntry &entry, QString *error);

    RecordOutage m_outage{QStringLiteral("the journal")};
};
