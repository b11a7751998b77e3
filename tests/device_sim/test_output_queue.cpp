#include "channel_bank.h"
#include "output_queue.h"
#include "panel_end.h"
#include "pty_line.h"

#include <QTest>

using namespace std::chrono_literals;
using Result = OutputQueue::WriteResult;

namespace {

// A run of one letter per piece, so a piece lost, doubled or cut in the
// wrong place shows in the stream.
std::string letterPiece(int index, std::size_t size)
{
    return std::string(size, char('a' + index % 26));
}

QByteArray bytes(const std::string &s)
{
    return QByteArray::fromStdString(s);
}

} // namespace

class OutputQueueTest : public QObject
{
    Q_OBJECT

private slots:
    // What is queued goes first, then what the refill hands over while the
    // queue runs dry, until the refill has no more.
    void writesQueuedPiecesThenRefills()
    {
        PtyLine line(false);
        PanelEnd panel(line.slavePath());
        QVERIFY(panel.isOpen());

        OutputQueue queue;
        queue.push(inputReportChunk(true));
        queue.push(inputReportChunk(false));
        std::string expected = inputReportChunk(true) + inputReportChunk(false);
        int refills = 0;
        const OutputQueue::Refill refill = [&]() -> std::optional<std::string> {
            if (refills == 3)
                return std::nullopt;
            return letterPiece(refills++, 300);
        };
        for (int i = 0; i < 3; ++i)
            expected += letterPiece(i, 300);

        QVERIFY(queue.wantsRoom(false));
        QCOMPARE(queue.writeTo(line, SimClock::now(), refill), Result::Written);
        QVERIFY(queue.empty());
        QCOMPARE(queue.bytes(), std::size_t(0));
        QVERIFY(!queue.wantsRoom(false));
        QCOMPARE(panel.take(qsizetype(expected.size())), bytes(expected));
    }

    // A line that takes part of a piece keeps the rest in front; a line that
    // refuses twice in a row is left alone until the retry time, even if it
    // has room again by then. Nothing is lost, doubled or reordered.
    void holdsWhatTheLineRefusesAndRetries()
    {
        PtyLine line(false);
        PanelEnd panel(line.slavePath());
        QVERIFY(panel.isOpen());

        OutputQueue queue;
        const SimTime t0 = SimClock::now();
        std::string pushed;
        int pieces = 0;
        Result result = Result::Written;
        const QDeadlineTimer fillDeadline(5000);
        while (result == Result::Written && !fillDeadline.hasExpired()) {
            if (queue.empty()) {
                pushed += letterPiece(pieces, 1000);
                queue.push(letterPiece(pieces++, 1000));
            }
            result = queue.writeTo(line, t0);
        }
        QCOMPARE(result, Result::Held);
        QVERIFY(queue.bytes() > 0);
        // Refused once: poll is asked again, no wait yet.
        QVERIFY(!queue.nextDeadline());
        QVERIFY(queue.wantsRoom(false));

        QCOMPARE(queue.writeTo(line, t0), Result::Held);
        QCOMPARE(queue.nextDeadline(), std::optional<SimTime>(t0 + 10ms));
        QVERIFY(!queue.wantsRoom(true));

        const std::size_t held = queue.bytes();
        QByteArray got = panel.take(qsizetype(pushed.size() - held));
        QCOMPARE(got, bytes(pushed.substr(0, pushed.size() - held)));
        QCOMPARE(queue.writeTo(line, t0 + 5ms), Result::Held);
        QCOMPARE(queue.bytes(), held);

        QVERIFY(!queue.endRetryIfDue(t0 + 9ms));
        QVERIFY(queue.endRetryIfDue(t0 + 10ms));
        QVERIFY(!queue.nextDeadline());
        QCOMPARE(queue.writeTo(line, t0 + 10ms), Result::Written);
        QVERIFY(queue.empty());
        got += panel.take(qsizetype(held));
        QCOMPARE(got, bytes(pushed));
    }
};

QTEST_GUILESS_MAIN(OutputQueueTest)
#include "test_output_queue.moc"
