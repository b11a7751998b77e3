// The journal's socket replaced again and again while the record's entries
// go out, the way a journald that starts anew replaces it: unlink, then bind
// a new socket. libsystemd says nothing of an entry sent while the path is
// missing, so the sink must see that for itself: every entry is in the
// journal or counted in a gap entry, however the replacing and the sending
// interleave.
#include "journal_listener.h"
#include "record/journal_sink.h"
#include "record/record_entry.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// journald started again and again: each start binds a new socket at the
// journal's path. Every socket bound so far stays open and is read, as an
// old journald reads what reached it before it ends, so that an entry is
// missing only where the sender lost it.
class RestartingJournal
{
public:
    RestartingJournal() { m_valid = ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) == 0 && start(); }
    ~RestartingJournal()
    {
        stopReading();
        for (int fd : m_sockets)
            ::close(fd);
        for (int fd : m_wake)
            if (fd >= 0)
                ::close(fd);
    }
    bool isValid() const { return m_valid; }

    // A journald that starts: a new socket where the old one was. The path
    // is missing between the unlink and the bind.
    bool start()
    {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, JournalListener::socketPath, sizeof address.sun_path - 1);
        ::unlink(JournalListener::socketPath);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sockets.push_back(fd);
        }
        wake();
        if (!m_reader.joinable())
            m_reader = std::thread([this] { read(); });
        return true;
    }

    // Reads what is still queued on every socket, then reads no more.
    void stopReading()
    {
        if (!m_reader.joinable())
            return;
        m_stopping = true;
        wake();
        m_reader.join();
    }

    QList<JournalEntry> entries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    int problems() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_problems;
    }

private:
    void wake()
    {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    }

    // Every datagram queued on fd now.
    void drain(int fd)
    {
        for (;;) {
            const ssize_t size = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
            if (size < 0)
                return;
            QByteArray datagram(std::max<ssize_t>(size, 1), '\0');
            const ssize_t got = ::recv(fd, datagram.data(), size_t(datagram.size()), 0);
            if (got < 0)
                return;
            datagram.truncate(got);
            const std::optional<JournalEntry> entry = parseJournalDatagram(datagram);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (entry)
                m_entries.append(*entry);
            else
                ++m_problems;
        }
    }

    void read()
    {
        for (;;) {
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}};
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (int fd : m_sockets)
                    fds.push_back({fd, POLLIN, 0});
            }
            const bool last = m_stopping;
            if (!last && ::poll(fds.data(), nfds_t(fds.size()), -1) < 0 && errno != EINTR)
                return;
            char bytes[64];
            while (::read(m_wake[0], bytes, sizeof bytes) > 0) {}
            for (size_t i = 1; i < fds.size(); ++i)
                if (last || (fds[i].revents & POLLIN))
                    drain(fds[i].fd);
            if (last)
                return;
        }
    }

    bool m_valid = false;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::vector<int> m_sockets;
    QList<JournalEntry> m_entries;
    int m_problems = 0;
};

} // namespace

class TestJournalReplaced : public QObject
{
    Q_OBJECT

    bool isolated = false;
    QString whyNotIsolated;

private slots:
    void initTestCase() { isolated = JournalListener::takeOverJournalFolder(&whyNotIsolated); }

    void everyEntryIsInTheJournalOrCounted()
    {
        if (!isolated)
            QSKIP(qPrintable(whyNotIsolated));
        // Every socket stays open to the end: as many restarts as the open
        // files allowed leave room for, up to a thousand.
        rlimit files{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &files) == 0);
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &files) == 0);
        const int restarts = int(std::min<rlim_t>(1000, files.rlim_cur - 100));
        QVERIFY2(restarts >= 100, "too few open files allowed");
        constexpr int entriesARestart = 3;
        // A lost entry needs a send that falls between an unlink and its
        // bind: a few rounds, so that it does not come down to chance.
        constexpr int rounds = 5;
        for (int round = 1; round <= rounds; ++round) {
            RestartingJournal journal;
            QVERIFY(journal.isValid());

            int recorded = 0;
            const auto recordOne = [&](JournalSink &sink) {
                sink.record(makeRecordEntry(QDateTime::currentDateTime(), QStringLiteral("receive"),
                                            QStringLiteral("#%1").arg(++recorded),
                                            {{"device", QStringLiteral("/dev/ttyS2")}}));
            };
            {
                JournalSink sink;
                for (int restart = 0; restart < restarts; ++restart) {
                    for (int i = 0; i < entriesARestart; ++i)
                        recordOne(sink);
                    QVERIFY(journal.start());
                }
                // The journal stays. An entry recorded while the sink's queue is
                // full is only counted, so entries follow until one arrives:
                // the gap entry before it counts everything missed so far.
                const int beforeTheEnd = recorded;
                const auto oneArrivedAfter = [&] {
                    static const QRegularExpression number(QStringLiteral(R"(^receive #(\d+)$)"));
                    const QList<JournalEntry> entries = journal.entries();
                    return std::any_of(
                        entries.cbegin(), entries.cend(), [&](const JournalEntry &e) {
                            const QRegularExpressionMatch m = number.match(e.text("MESSAGE"));
                            return m.hasMatch() && m.captured(1).toInt() > beforeTheEnd;
                        });
                };
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        recordOne(sink);
                        return oneArrivedAfter();
                    },
                    20000));
            }
            journal.stopReading();
            QCOMPARE(journal.problems(), 0);

            static const QRegularExpression gapMessage(
                QStringLiteral(R"(^gap (\d+) events not recorded \(.+\)$)"));
            qint64 counted = 0;
            QSet<QString> arrived;
            for (const JournalEntry &e : journal.entries()) {
                const QString message = e.text("MESSAGE");
                const QRegularExpressionMatch gap = gapMessage.match(message);
                if (gap.hasMatch()) {
                    counted += gap.captured(1).toLongLong();
                    continue;
                }
                QVERIFY2(!arrived.contains(message),
                         qPrintable(message + QStringLiteral(" twice")));
                arrived.insert(message);
            }
            const qint64 lost = recorded - arrived.size() - counted;
            QVERIFY2(lost <= 0,
                     qPrintable(QStringLiteral("round %5: %1 of %2 entries neither arrived nor "
                                               "were counted; %3 arrived, %4 counted")
                                    .arg(lost)
                                    .arg(recorded)
                                    .arg(arrived.size())
                                    .arg(counted)
                                    .arg(round)));
        }
    }
};

QTEST_GUILESS_MAIN(TestJournalReplaced)
#include "tst_journal_replaced.moc"
