/*
 * Checks parseOptions, which turns a list of argument words into an action (Run, Help or Fail)
 * together with the options or an error message. Command lines are written as one string and split
 * on spaces. The first test checks the defaults and the accepted forms, both "--opt value" and
 * "--opt=value". The data-driven test checks that each bad line fails with an error containing the
 * given phrase.
 */
#include "sim_options.h"

#include <QTest>

#include <cmath>

// Repeated spaces give no empty words; a value that itself contains a space cannot be written this
// way.
static std::vector<std::string> split(const QString &line)
{
    std::vector<std::string> out;
    for (const QString &w : line.split(' ', Qt::SkipEmptyParts))
        out.push_back(w.toStdString());
    return out;
}

class OptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void acceptsCoherentCommandLines()
    {
        const ParsedOptions defaults = parseOptions({});
        QCOMPARE(defaults.action, ParsedOptions::Action::Run);
        QCOMPARE(defaults.options.period, 3.0);
        QCOMPARE(defaults.options.delay, 0.5);
        QVERIFY(!defaults.options.once);
        QVERIFY(defaults.options.linkPath.empty());

        const ParsedOptions p = parseOptions(
            split("--link /tmp/dev --period=0.1 --flood 500 --report-every 7 --stall inf"));
        QCOMPARE(p.action, ParsedOptions::Action::Run);
        QCOMPARE(p.options.linkPath, std::string("/tmp/dev"));
        QCOMPARE(p.options.period, 0.1);
        QCOMPARE(p.options.floodBytes, std::uint64_t(500));
        QCOMPARE(p.options.reportEvery, std::uint64_t(7));
        QVERIFY(std::isinf(p.options.stall));

        // A single report: the timer must not add more.
        const ParsedOptions once = parseOptions(split("--once off --delay 0"));
        QCOMPARE(once.action, ParsedOptions::Action::Run);
        QCOMPARE(once.options.once, std::optional<bool>(false));
        // With --once given and no --period, the period comes out as 0 instead of the default 3.
        QCOMPARE(once.options.period, 0.0);
        QCOMPARE(once.options.delay, 0.0);

        // --help still yields Help when it follows other options.
        QCOMPARE(parseOptions(split("--period 0 --help")).action, ParsedOptions::Action::Help);
    }

    void rejectsNonsense_data()
    {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("message");

        // clang-format off
        QTest::newRow("unknown option") << "--verbose" << "unknown option";
        QTest::newRow("stray word") << "on" << "unexpected argument";
        QTest::newRow("missing value") << "--period" << "needs a value";
        QTest::newRow("negative period") << "--period -1" << "bad value";
        // The period rows show that 0.001 and infinity are refused, while 0.1 in the test above is
        // accepted.
        QTest::newRow("period too small to be meant") << "--period 0.001" << "bad value";
        QTest::newRow("endless period") << "--period inf" << "bad value";
        QTest::newRow("not a number") << "--delay soon" << "bad value";
        QTest::newRow("trailing junk") << "--delay 1s" << "bad value";
        QTest::newRow("once without a state") << "--once yes" << "bad value";
        QTest::newRow("zero flood") << "--flood 0" << "bad value";
        QTest::newRow("negative flood") << "--flood -5" << "bad value";
        // The "=" form with nothing after it gives an empty value, which is refused as a bad
        // value, not reported as missing.
        QTest::newRow("empty link") << "--link=" << "bad value";
        // Each value in these last rows is valid on its own; they fail only because of how the
        // options combine.
        QTest::newRow("reports without a flood") << "--report-every 10" << "only applies to --flood";
        QTest::newRow("once and flood") << "--once on --flood 10" << "cannot be combined";
        QTest::newRow("once and a period") << "--once on --period 1" << "--period does not apply";
        // clang-format on
    }

    void rejectsNonsense()
    {
        QFETCH(QString, args);
        QFETCH(QString, message);
        const ParsedOptions p = parseOptions(split(args));
        QCOMPARE(p.action, ParsedOptions::Action::Fail);
        // The error is matched by substring, so each row needs only a distinctive phrase.
        QVERIFY2(QString::fromStdString(p.error).contains(message), p.error.c_str());
    }
};

QTEST_APPLESS_MAIN(OptionsTest)
#include "test_options.moc"
