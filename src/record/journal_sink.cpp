#include "record/journal_sink.h"

#include "record/journal_send.h"
#include "record/record_outage.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

// Shared by the panel's thread and the writer, which may outlive the sink:
// a writer stuck in a journal that never reads is left behind at the end.
// Everything here is under the mutex; only the sending itself is not.
struct JournalSink::Queue
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<RecordEntry> entries;
    bool sending = false; // the writer holds an entry it took
    std::chrono::steady_clock::time_point sendingSince;
    bool finishing = false;
    // Dropped on a full queue since the writer last looked, and why.
    qint64 dropped = 0;
    QString dropReason;
    // One stderr line an episode, whichever thread sees the trouble first.
    RecordOutage outage{QStringLiteral("the journal")};

    void write();
    // Sends entry, after the gap entry it owes; lock is held but while
    // sending.
    void deliver(const RecordEntry &entry, std::unique_lock<std::mutex> &lock);
    // Sends with the lock released: this may block for good.
    bool sendUnlocked(const RecordEntry &entry, QString *error, std::unique_lock<std::mutex> &lock);
};

void JournalSink::Queue::write()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        sending = false;
        changed.notify_all();
        changed.wait(lock, [this] { return !entries.empty() || finishing; });
        if (entries.empty())
            return;
        const RecordEntry entry = std::move(entries.front());
        entries.pop_front();
        if (dropped > 0)
            outage.counted(std::exchange(dropped, 0), dropReason);
        deliver(entry, lock);
    }
}

bool JournalSink::Queue::sendUnlocked(const RecordEntry &entry, QString *error,
                                      std::unique_lock<std::mutex> &lock)
{
    sending = true;
    sendingSince = std::chrono::steady_clock::now();
    lock.unlock();
    const bool sent = sendToJournal(entry, error);
    lock.lock();
    return sent;
}

void JournalSink::Queue::deliver(const RecordEntry &entry, std::unique_lock<std::mutex> &lock)
{
    QString error;
    if (outage.owesGap()) {
        const RecordEntry gap = makeRecordEntry(entry.time, QStringLiteral("gap"),
                                                outage.gapDetail(),
                                                {{"device", entry.field("device")}});
        if (!sendUnlocked(gap, &error, lock))
            return outage.missed(error);
        // What the panel's thread dropped meanwhile goes into the next gap.
        outage.gapWritten();
    }
    if (!sendUnlocked(entry, &error, lock))
        return outage.missed(error);
    // A journal that took one entry while the queue stays full is not back
    // yet: the episode ends once the queue is empty.
    if (entries.empty())
        outage.recovered();
}

JournalSink::JournalSink() : m_queue(std::make_shared<Queue>()) {}

JournalSink::~JournalSink()
{
    if (!m_writer.joinable())
        return;
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(m_queue->mutex);
        m_queue->finishing = true;
        m_queue->changed.notify_all();
        done = m_queue->changed.wait_for(lock, std::chrono::milliseconds(finishMs), [this] {
            return m_queue->entries.empty() && !m_queue->sending;
        });
    }
    if (done)
        m_writer.join();
    else
        m_writer.detach(); // blocked in a journal that takes nothing: it ends with the process
}

void JournalSink::record(const RecordEntry &entry)
{
    if (!m_writer.joinable())
        m_writer = std::thread([queue = m_queue] { queue->write(); });
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    if (m_queue->sending
        && std::chrono::steady_clock::now() - m_queue->sendingSince
               > std::chrono::milliseconds(stalledMs))
        m_queue->outage.failing(
            QStringLiteral("it has taken nothing for %1 s").arg(stalledMs / 1000));
    if (m_queue->entries.size() >= size_t(maxWaiting)) {
        const QString why = QStringLiteral("it has taken no entry while %1 waited").arg(maxWaiting);
        ++m_queue->dropped;
        m_queue->dropReason = why;
        m_queue->outage.failing(why);
        return;
    }
    m_queue->entries.push_back(entry);
    m_queue->changed.notify_all();
}
