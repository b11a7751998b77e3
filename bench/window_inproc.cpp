// Benchmarks that run the real window inside this process (offscreen), with a
// pseudo-terminal as its device:
//
//   monitor [CALLS]           cost of one status-monitor call for chunks of 12,
//                             256 and 2048 bytes, and for 2048 bytes whose words
//                             mix both alphabets letter by letter (the worst
//                             case for text shaping); under callgrind each
//                             kind's measured calls are dumped as their own part
//   blink HUNDREDTHS SECONDS  spacing of the blink commands at the device, with
//                             Edit2 set to HUNDREDTHS, and of Timer1's ticks
//   tick MS SECONDS           the same for a bare precise Qt timer writing to a
//                             pseudo-terminal: the floor for the blink figures
//                             on this machine
//
// Results are "key=value" lines on stdout, the verdicts against the targets
// among them (key_target).

#include "bench_support.h"
#include "form_fixture.h"
#include "record/record_file.h"
#include "record/switching_record.h"

#include <QApplication>
#include <QTimer>

#ifdef RELAYPANEL_HAVE_CALLGRIND
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT ((void)0)
#define CALLGRIND_DUMP_STATS_AT(name) ((void)(name))
#endif

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace bench;

namespace {

// Two chunks of one size, alike but for the channel 12 report on line 2, so
// that alternating them runs the follower on every call.
struct ChunkPair
{
    std::string name;
    std::string on, off;
    bool targeted; // the 0.5 ms target is set for the 2048-byte chunks only
};

enum class Letters { ByWord, Mixed };

std::string reportChunk(size_t size, char state, Letters letters = Letters::ByWord)
{
    std::string head = std::string("K12\r\nu0112") + state + "\r\n";
    if (size == 12)
        return std::string("K1\r\nu0112") + state + "\r\n";
    std::string chunk = head;
    if (size == 256) {
        // A status dump: the other channels and a few readings, line by line.
        for (int i = 0; chunk.size() < size; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "u01%02d%d T%02d.%d\r\n", i % 16, i % 2, 20 + i % 9,
                          i % 10);
            chunk += line;
        }
    } else {
        // Long words that wrap several times each in the 185-pixel box, with
        // a line break now and then: a third of them in Windows-1251 Cyrillic,
        // the rest Latin. Mixed, each letter picks its alphabet, so the text
        // changes script every few letters and Qt shapes every run apart.
        unsigned x = 12345;
        auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 16) & 0x7fff; };
        auto cyrillic = [&] { return char(0xC0 + next() % 64); };
        auto latin = [&] { return char('a' + next() % 26); };
        while (chunk.size() < size) {
            const unsigned length = 20 + next() % 130;
            const bool cyrillicWord = next() % 3 == 0;
            for (unsigned i = 0; i < length; ++i) {
                if (letters == Letters::Mixed)
                    chunk += next() % 3 == 0 ? cyrillic() : latin();
                else
                    chunk += cyrillicWord ? cyrillic() : latin();
            }
            chunk += next() % 5 == 0 ? "\r\n" : " ";
        }
    }
    chunk.resize(size);
    return chunk;
}

int monitor(int calls)
{
    if (calls % 2)
        ++calls; // an even count leaves each size on "off" for the next size's "on"
    FormUnderTest f;
    TForm1 &form = *f.form;
    if (!form.CommPortDriver1->Connected()) {
        std::fprintf(stderr, "the window did not open its port\n");
        return 1;
    }
    std::vector<ChunkPair> pairs;
    for (size_t size : {size_t(12), size_t(256), size_t(2048)})
        pairs.push_back(
            {std::to_string(size), reportChunk(size, '1'), reportChunk(size, '0'), size == 2048});
    pairs.push_back({"2048mixed", reportChunk(2048, '1', Letters::Mixed),
                     reportChunk(2048, '0', Letters::Mixed), true});

    const int warmup = 20;
    for (const ChunkPair &pair : pairs) {
        std::vector<double> callUs, afterUs, totalUs;
        size_t sent = 0;
        for (int i = -warmup; i < calls; ++i) {
            const std::string &chunk = i % 2 == 0 ? pair.on : pair.off;
            // Under callgrind only the measured calls themselves are counted.
            const bool measured = i >= 0;
            const auto t0 = Clock::now();
            if (measured) {
                CALLGRIND_TOGGLE_COLLECT;
            }
            form.CommPortDriver1ReceiveData(form.CommPortDriver1, chunk.data(),
                                            uint32_t(chunk.size()));
            if (measured) {
                CALLGRIND_TOGGLE_COLLECT;
            }
            const auto t1 = Clock::now();
            // What the call leaves to the event loop: repainting the boxes and
            // writing the follower's commands out of the port's queue.
            QCoreApplication::processEvents();
            const auto t2 = Clock::now();
            sent += size_t(f.device->readAvailable().size());
            if (!measured)
                continue;
            callUs.push_back(usBetween(t0, t1));
            afterUs.push_back(usBetween(t1, t2));
            totalUs.push_back(usBetween(t0, t2));
        }
        // Everything the follower queued, and nothing else, reaches the device.
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (sent < 12u * size_t(calls + warmup) && Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            sent += size_t(f.device->readAvailable().size());
        }
        const std::string key = "monitor_" + pair.name;
        CALLGRIND_DUMP_STATS_AT(key.c_str());
        record(key + "_calls", calls, 0);
        const double medianUs = percentile(callUs, 50);
        record(key + "_median_us", medianUs, 1);
        record(key + "_p99_us", percentile(callUs, 99), 1);
        record(key + "_after_median_us", percentile(afterUs, 50), 1);
        // The status box lays out the paragraphs in view when it repaints, so
        // the call and its repaint together are the whole cost of a chunk.
        record(key + "_total_median_us", percentile(totalUs, 50), 1);
        record(key + "_memo2_lines", form.Memo2->LineCount(), 0);
        record(key + "_follower_ok", sent == 12u * size_t(calls + warmup) ? "yes" : "no");
        record(key + "_target",
               pair.targeted ? judged("< 0.5 ms", !std::isnan(medianUs), medianUs < 500) : "—");
    }
    record("monitor_errors", f.errors.size(), 0);
    return 0;
}

// The device side on its own thread, so commands are stamped as they come
// off the line and not when the event loop gets round to it.
class ArrivalRecorder
{
public:
    struct Arrival
    {
        Clock::time_point at;
        std::string message;
    };

    explicit ArrivalRecorder(int fd)
        : m_thread([this, fd] {
              std::string pending;
              char buf[256];
              while (!m_stop.load()) {
                  pollfd p{fd, POLLIN, 0};
                  if (::poll(&p, 1, 20) <= 0)
                      continue;
                  const auto at = Clock::now();
                  const ssize_t n = ::read(fd, buf, sizeof buf);
                  if (n <= 0)
                      continue;
                  pending.append(buf, size_t(n));
                  while (pending.size() >= 6) {
                      m_arrivals.push_back({at, pending.substr(0, 6)});
                      pending.erase(0, 6);
                  }
              }
          })
    {}
    ~ArrivalRecorder() { stop(); }

    // Ends the thread; only then may arrivals() be read.
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    const std::vector<Arrival> &arrivals() const { return m_arrivals; }

private:
    std::atomic<bool> m_stop{false};
    std::vector<Arrival> m_arrivals;
    std::thread m_thread;
};

// Stamps as milliseconds from the first, the way recordSpacing takes them.
std::vector<double> msFromFirst(const std::vector<Clock::time_point> &stamps)
{
    std::vector<double> ms;
    for (const Clock::time_point &t : stamps)
        ms.push_back(msBetween(stamps.front(), t));
    return ms;
}

// With a record file, the window tells a record writing to it (the ticks are
// summed up there, one line at the stop), and the figures' keys say so.
int blink(const QString &hundredths, double seconds, const QString &recordPath)
{
    RecordFile file;
    QString why;
    if (!recordPath.isEmpty() && !file.open(recordPath, &why)) {
        std::fprintf(stderr, "cannot open the record %s: %s\n", qPrintable(recordPath),
                     qPrintable(why));
        return 1;
    }
    SwitchingRecord switchingRecord(&file);
    FormUnderTest f(FormUnderTest::WithDevice, recordPath.isEmpty() ? nullptr : &switchingRecord);
    TForm1 &form = *f.form;
    if (!form.CommPortDriver1->Connected()) {
        std::fprintf(stderr, "the window did not open its port\n");
        return 1;
    }
    ArrivalRecorder device(f.device->masterFd());

    // The moments Timer1's handler starts, to tell the event loop's own
    // lateness apart from what writing and the line add.
    std::vector<Clock::time_point> ticks;
    const TNotifyEvent onTimer1 = form.Timer1->OnTimer();
    form.Timer1->SetOnTimer([&ticks, onTimer1](TObject *sender) {
        ticks.push_back(Clock::now());
        onTimer1(sender);
    });

    // Edit2 already shows "1" and only a change sets the interval, so the
    // field passes through another value first.
    form.Edit2->SetText(QStringLiteral("0"));
    form.Edit2->SetText(hundredths);
    const double interval = double(form.Timer1->Interval());
    form.Button6->click();
    QTimer::singleShot(int(seconds * 1000), qApp, &QCoreApplication::quit);
    qApp->exec();
    form.Button7->click();
    device.stop();

    // Channel 11 belongs to Timer1 alone (Timer2 blinks channel 10).
    std::vector<Clock::time_point> channel11;
    int notAlternating = 0;
    std::string last;
    for (const auto &a : device.arrivals()) {
        if (a.message.compare(0, 5, "i0111") != 0)
            continue;
        if (a.message == last)
            ++notAlternating;
        last = a.message;
        channel11.push_back(a.at);
    }
    const std::string key = "blink_" + std::to_string(int(interval))
                            + (recordPath.isEmpty() ? "" : "_recorded");
    const Spacing spacing = recordSpacing(key, msFromFirst(channel11), interval);
    const double span = channel11.size() > 1 ? msBetween(channel11.front(), channel11.back())
                                             : std::nan("");
    record(key + "_mean_ms", span / double(channel11.size() - 1), 3);
    record(key + "_not_alternating", notAlternating, 0);
    recordSpacing(key + "_tick", msFromFirst(ticks), interval);
    // The target is set for blinking at 100 ms; other intervals are only shown.
    if (interval == 100)
        record(key + "_target",
               judged("p99 ≤ 2 ms", !std::isnan(spacing.p99DevMs), spacing.p99DevMs <= 2));
    else
        record(key + "_target", "—");
    return 0;
}

// The floor for the blink figures: a bare precise QTimer writing one command
// a tick to a pseudo-terminal, recorded the same way.
int tick(int ms, double seconds)
{
    PtyDevice line;
    const int slave = ::open(line.slavePath().toLocal8Bit().constData(), O_WRONLY | O_NOCTTY);
    if (slave < 0) {
        std::perror("open the pseudo-terminal");
        return 1;
    }
    ArrivalRecorder device(line.masterFd());
    std::vector<Clock::time_point> ticks;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&ticks, slave] {
        ticks.push_back(Clock::now());
        if (::write(slave, "i01111", 6) != 6)
            std::perror("write");
    });
    timer.start(ms);
    QTimer::singleShot(int(seconds * 1000), qApp, &QCoreApplication::quit);
    qApp->exec();
    timer.stop();
    device.stop();
    ::close(slave);

    std::vector<Clock::time_point> arrivals;
    for (const auto &a : device.arrivals())
        arrivals.push_back(a.at);
    const std::string key = "tick_" + std::to_string(ms);
    recordSpacing(key, msFromFirst(arrivals), ms);
    recordSpacing(key + "_tick", msFromFirst(ticks), ms);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 2 && args[1] == QLatin1String("monitor"))
        return monitor(args.size() > 2 ? args[2].toInt() : 2000);
    if (args.size() >= 4 && args[1] == QLatin1String("blink"))
        return blink(args[2], args[3].toDouble(), args.value(4));
    if (args.size() >= 4 && args[1] == QLatin1String("tick"))
        return tick(args[2].toInt(), args[3].toDouble());
    std::fprintf(stderr, "usage: relaypanel-bench-window monitor [CALLS]\n"
                         "       relaypanel-bench-window blink HUNDREDTHS SECONDS [RECORD_FILE]\n"
                         "       relaypanel-bench-window tick MS SECONDS\n");
    return 2;
}
