// A flood summed up: each kind's first is told as itself, then one count a
// second while the flood lasts; a quiet second ends it.
#include "common/flood_tally.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

struct Told
{
    QString kind;
    qint64 count;
    qint64 ms; // since the tally began
};

} // namespace

class TestFloodTally : public QObject
{
    Q_OBJECT
private slots:
    void firstThenOneCountASecond()
    {
        QElapsedTimer clock;
        QList<Told> told;
        FloodTally tally([&](const QString &kind, qint64 count) {
            told << Told{kind, count, clock.elapsed()};
        });
        clock.start();
        QVERIFY(tally.note(QStringLiteral("11")));
        QVERIFY(tally.note(QStringLiteral("10"))); // each kind on its own
        for (int i = 0; i < 5000; ++i)
            QVERIFY(!tally.note(QStringLiteral("11")));
        QVERIFY(!tally.note(QStringLiteral("10")));
        QTRY_COMPARE(told.size(), 2);
        std::sort(told.begin(), told.end(),
                  [](const Told &a, const Told &b) { return a.kind < b.kind; });
        QCOMPARE(told[0].kind, QStringLiteral("10"));
        QCOMPARE(told[0].count, 1);
        QCOMPARE(told[1].kind, QStringLiteral("11"));
        QCOMPARE(told[1].count, 5000);
        QVERIFY2(told[0].ms >= 1000 && told[1].ms >= 1000, "a count came before its second ended");

        // The flood goes on: what comes in the next second is counted too,
        // and told a second after the last count.
        QVERIFY(!tally.note(QStringLiteral("11")));
        QTRY_COMPARE(told.size(), 3);
        QCOMPARE(told[2].count, 1);
        QVERIFY(told[2].ms - told[1].ms >= 1000);

        // A second without any ends it: the next one is told as itself.
        QTest::qWait(1100);
        QVERIFY(tally.note(QStringLiteral("11")));
        QCOMPARE(told.size(), 3);
    }

    void flushTellsWhatIsCountedAtOnce()
    {
        QList<Told> told;
        FloodTally tally([&](const QString &kind, qint64 count) { told << Told{kind, count, 0}; });
        QVERIFY(tally.note(QStringLiteral("port")));
        QVERIFY(tally.note(QStringLiteral("quiet")));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!tally.note(QStringLiteral("port")));
        tally.flush();
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0].kind, QStringLiteral("port"));
        QCOMPARE(told[0].count, 3);
        // Forgotten: nothing more is told, and the next one is a first.
        QTest::qWait(1100);
        QCOMPARE(told.size(), 1);
        QVERIFY(tally.note(QStringLiteral("port")));
    }
};

QTEST_GUILESS_MAIN(TestFloodTally)
#include "tst_flood_tally.moc"
