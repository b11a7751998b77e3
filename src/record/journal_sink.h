#pragma once

#include "record/record_sink.h"

#include <memory>
#include <thread>

// The record in systemd's journal: one entry an event, sent natively
// (sd_journal_sendv) with the fields of journal_fields.h, so that
// `journalctl -t relaypanel RELAYPANEL_CHANNEL=11` answers what a file would
// need grep for.
//
// libsystemd blocks the sender while the journal's socket is full, and a
// journal that stops reading would then stop the switching. So the entries
// go out from a thread of their own, through a queue of at most maxWaiting
// entries: when it is full, an entry is counted and dropped at once. A
// journal that cannot be reached, or takes nothing, costs one stderr line an
// episode and a gap entry before the next entry that gets through, as a full
// disk does for the file.
class JournalSink : public RecordSink
{
public:
    static constexpr int maxWaiting = 256;
    // How long the last entries (the release, the exit) may take to go out
    // when the panel ends; a journal that takes nothing is not waited for
    // any longer.
    static constexpr int finishMs = 1000;
    // A journal that has been handed one entry for this long takes nothing.
    static constexpr int stalledMs = 2000;

    JournalSink();
    ~JournalSink() override;
    JournalSink(const JournalSink &) = delete;
    JournalSink &operator=(const JournalSink &) = delete;

    void record(const RecordEntry &entry) override;

private:
    struct Queue;

    std::shared_ptr<Queue> m_queue;
    // Started with the first entry: a panel that records elsewhere has none.
    std::thread m_writer;
};
