#include "channel_bank.h"
#include "flood_scenario.h"
#include "port_presence.h"
#include "vocabulary/wire.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kSeed = 7;

// The report chunks as the flood hands them over.
std::string report(bool input)
{
    return (input ? wire::reportOn : wire::reportOff).toStdString();
}

struct Drained
{
    std::uint64_t noise = 0;
    std::vector<std::string> reports;
    std::vector<std::uint64_t> noiseBeforeReport; // noise bytes sent when each report went
    std::size_t largestNoisePiece = 0;
};

// Everything the flood has for an open, settled port, taken piece by piece
// as the output queue takes it.
Drained drain(FloodScenario &flood, const PortPresence &port, SimTime now)
{
    Drained d;
    while (std::optional<std::string> piece = flood.nextPiece(now, port)) {
        // Noise never has a line that begins with 'u', so it cannot pass
        // for a report.
        if (*piece == report(true) || *piece == report(false)) {
            d.reports.push_back(*piece);
            d.noiseBeforeReport.push_back(d.noise);
        } else {
            d.noise += piece->size();
            d.largestNoisePiece = std::max(d.largestNoisePiece, piece->size());
        }
    }
    return d;
}

} // namespace

class FloodScenarioTest : public QObject
{
    Q_OBJECT

private slots:
    // The noise begins once the port has settled, pauses while it is closed
    // and goes on once it has settled again after the next open. A finished
    // flood no longer waits for the port.
    void followsThePort()
    {
        ChannelBank bank;
        PortPresence port(0.2);
        FloodScenario flood(3000, 0, kSeed, bank);
        const SimTime t0 = SimClock::now();
        std::uint64_t noise = 0;
        for (const SimTime opened : {t0, t0 + 1s}) {
            QVERIFY(!flood.startIfSettled(opened, port));
            QVERIFY(!flood.wantsToWrite(opened, port));
            QVERIFY(!flood.nextPiece(opened, port));
            QVERIFY(!flood.nextDeadline(opened, port));

            port.opened(opened);
            QCOMPARE(flood.nextDeadline(opened, port), std::optional<SimTime>(opened + 200ms));
            QVERIFY(!flood.startIfSettled(opened + 199ms, port));
            QVERIFY(!flood.nextPiece(opened + 199ms, port));
            QCOMPARE(flood.startIfSettled(opened + 200ms, port), opened == t0); // begins once
            const std::optional<std::string> piece = flood.nextPiece(opened + 200ms, port);
            QVERIFY(piece);
            noise += piece->size();
            port.closed();
        }
        const SimTime last = t0 + 2s;
        port.opened(last);
        noise += drain(flood, port, last + 200ms).noise;
        QCOMPARE(noise, std::uint64_t(3000));
        port.closed();
        port.opened(last + 1s);
        QVERIFY(!flood.nextDeadline(last + 1s, port));
    }

    void refillsUpToTheByteCountWithAReportEveryN_data()
    {
        QTest::addColumn<quint64>("noise");
        QTest::addColumn<quint64>("every");

        // clang-format off
        QTest::newRow("noise only") << quint64(5000) << quint64(0);
        QTest::newRow("reports, the last at the very end") << quint64(3000) << quint64(1000);
        QTest::newRow("reports, noise after the last") << quint64(2500) << quint64(1000);
        QTest::newRow("a report every 3 bytes") << quint64(10) << quint64(3);
        QTest::newRow("report interval above the noise") << quint64(100) << quint64(1000);
        // clang-format on
    }

    void refillsUpToTheByteCountWithAReportEveryN()
    {
        QFETCH(quint64, noise);
        QFETCH(quint64, every);

        ChannelBank bank;
        PortPresence port(0);
        const SimTime t0 = SimClock::now();
        port.opened(t0);
        FloodScenario flood(noise, every, kSeed, bank);
        QVERIFY(flood.startIfSettled(t0, port));

        const Drained d = drain(flood, port, t0);
        QCOMPARE(d.noise, noise);
        QVERIFY(d.largestNoisePiece <= 1024);
        const std::uint64_t reports = every ? noise / every : 0;
        QCOMPARE(quint64(d.reports.size()), reports);
        for (std::size_t i = 0; i < d.reports.size(); ++i) {
            // Each report toggles the input, starting from off.
            QCOMPARE(d.reports[i], report(i % 2 == 0));
            QCOMPARE(d.noiseBeforeReport[i], (i + 1) * every);
        }
        QCOMPARE(bank.input(), reports % 2 == 1);
        QVERIFY(!flood.wantsToWrite(t0, port));
        QVERIFY(!flood.nextDeadline(t0, port));
    }
};

QTEST_GUILESS_MAIN(FloodScenarioTest)
#include "test_flood_scenario.moc"
