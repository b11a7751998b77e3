/*
 * Tests CommandDecoder and NoiseSource from the simulator's side. The decoding test feeds each
 * input to a fresh decoder in every split into up to three reads, and also one byte at a time,
 * then renders the items through describe so that different skip boundaries compare equal. Between
 * reads the decoder must never carry a whole message's worth of bytes. The flood test builds the
 * stream that a NoiseSource and inputReportChunk produce together and checks noise totals, report
 * counts and spacing. It also checks that lines beginning with 'u' occur only where a report was
 * placed.
 */
#include "channel_bank.h"
#include "command_decoder.h"
#include "noise_source.h"
#include "vocabulary/wire.h"

#include <QTest>

// Decoded items as text, with skipped runs that only differ in where a read
// happened to end joined up, so any way of cutting the input compares equal.
static QStringList describe(const std::vector<DecodedItem> &items)
{
    QStringList out;
    bool lastWasSkip = false;
    for (const DecodedItem &it : items) {
        // Percent-encoding makes control and high bytes readable in the expected strings, e.g. a
        // NUL becomes %00 and a carriage return %0D.
        const QString bytes = QString::fromLatin1(
            QByteArray::fromStdString(it.bytes).toPercentEncoding());
        if (it.kind == DecodedItem::Kind::Command) {
            out << QStringLiteral("cmd %1 ch%2 %3")
                       .arg(bytes)
                       .arg(it.channel)
                       .arg(it.on ? "on" : "off");
            lastWasSkip = false;
        } else if (it.incomplete) {
            out << QStringLiteral("cut %1").arg(bytes);
            lastWasSkip = false;
        } else if (lastWasSkip) {
            out.last() += bytes;
        } else {
            out << QStringLiteral("skip %1").arg(bytes);
            lastWasSkip = true;
        }
    }
    return out;
}

// Feeds the input in consecutive slices ending at each cut, then the rest, then flushes; cuts must
// be ascending and within the size. E.g. cuts {2, 5} on "i01111" give the reads "i0", "111" and
// "1".
static QStringList decodeInPieces(const std::string &input, const std::vector<std::size_t> &cuts)
{
    CommandDecoder d;
    std::vector<DecodedItem> all;
    std::size_t from = 0;
    auto feed = [&](std::size_t to) {
        auto items = d.feed(std::string_view(input).substr(from, to - from));
        all.insert(all.end(), items.begin(), items.end());
        from = to;
        // Between reads the decoder may only hold part of a message; holding kMessageLength bytes
        // or more aborts the whole test run.
        if (d.pendingSize() >= CommandDecoder::kMessageLength)
            qFatal("decoder carries %zu bytes", d.pendingSize());
    };
    for (std::size_t c : cuts)
        feed(c);
    feed(input.size());
    // Flush hands over whatever is still pending, which shows up as a cut item in the "truncated
    // tail" rows.
    auto rest = d.flush();
    all.insert(all.end(), rest.begin(), rest.end());
    return describe(all);
}

class DecodingTest : public QObject
{
    Q_OBJECT

private slots:
    void decodesHoweverTheReadsFall_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("expected");

        // clang-format off
        QTest::newRow("single command") << QByteArray("i01111") << QStringList{"cmd i01111 ch11 on"};
        QTest::newRow("every command the panel sends")
            << QByteArray("i01111i01110i01101i01100")
            << QStringList{"cmd i01111 ch11 on", "cmd i01110 ch11 off", "cmd i01101 ch10 on",
                           "cmd i01100 ch10 off"};
        // The explicit length of 11 keeps the leading NUL byte, which the char-pointer constructor
        // alone would take as the end of the string.
        QTest::newRow("garbage before") << QByteArray("\x00zz\r\ni01101", 11)
                                        << QStringList{"skip %00zz%0D%0A", "cmd i01101 ch10 on"};
        QTest::newRow("garbage between") << QByteArray("i01111\xff\xfei01100")
                                         << QStringList{"cmd i01111 ch11 on", "skip %FF%FE",
                                                        "cmd i01100 ch10 off"};
        QTest::newRow("false start right before a command")
            << QByteArray("ii01111") << QStringList{"skip i", "cmd i01111 ch11 on"};
        // An interrupted command is skipped whole once a new 'i' begins, rather than merged into
        // the next command.
        QTest::newRow("cut command followed by a whole one")
            << QByteArray("i011i01101") << QStringList{"skip i011", "cmd i01101 ch10 on"};
        QTest::newRow("bad last character")
            << QByteArray("i01112i01110") << QStringList{"skip i01112", "cmd i01110 ch11 off"};
        QTest::newRow("report-like text from the wrong side")
            << wire::reportOn << QStringList{"skip " + QString::fromLatin1(wire::reportOn.toPercentEncoding())};
        // Decoding checks only the form, so channel 12 still comes out as a command.
        QTest::newRow("well formed but not an output")
            << QByteArray("i01121") << QStringList{"cmd i01121 ch12 on"};
        QTest::newRow("truncated tail") << QByteArray("i01111i011")
                                        << QStringList{"cmd i01111 ch11 on", "cut i011"};
        // A trailing 'i' with nothing after it stays pending until flush and is reported as cut,
        // separate from the skipped "abc ".
        QTest::newRow("garbage then a lone start")
            << QByteArray("abc i") << QStringList{"skip abc%20", "cut i"};
        QTest::newRow("nothing") << QByteArray() << QStringList{};
        // clang-format on
    }

    void decodesHoweverTheReadsFall()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, expected);
        const std::string in = input.toStdString();

        QCOMPARE(decodeInPieces(in, {}), expected);
        // Every pair i <= j must give the same result as one read, including empty reads where the
        // cuts are equal or sit at 0 or at the end.
        for (std::size_t i = 0; i <= in.size(); ++i) {
            for (std::size_t j = i; j <= in.size(); ++j) {
                const QStringList got = decodeInPieces(in, {i, j});
                if (got != expected)
                    QFAIL(qPrintable(
                        QStringLiteral("cut at %1 and %2: %3").arg(i).arg(j).arg(got.join(" / "))));
            }
        }
        // Finally one read per byte, the most fragmented split of all.
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < in.size(); ++i)
            everyByte.push_back(i);
        QCOMPARE(decodeInPieces(in, everyByte), expected);
    }

    // Noise must never hold a line the panel could take for a report, and
    // the reports mixed in must come whole, at the promised spacing.
    void floodOnlyReportsWhereMeant_data()
    {
        QTest::addColumn<quint64>("noise");
        QTest::addColumn<quint64>("every");
        QTest::addColumn<int>("pieceSize");

        // clang-format off
        QTest::newRow("noise only") << quint64(200000) << quint64(0) << 1024;
        // With a report due after every single noise byte, the source has to end each noise piece
        // after one byte, or the spacing check below fails.
        QTest::newRow("report after every byte") << quint64(3000) << quint64(1) << 1024;
        QTest::newRow("odd spacing, small pieces") << quint64(50000) << quint64(7) << 3;
        QTest::newRow("spacing not dividing the total") << quint64(100000) << quint64(999) << 1024;
        // clang-format on
    }

    void floodOnlyReportsWhereMeant()
    {
        QFETCH(quint64, noise);
        QFETCH(quint64, every);
        QFETCH(int, pieceSize);

        for (std::uint32_t seed : {1u, 2u, 3u}) {
            NoiseSource src(noise, every, seed);
            std::string stream;
            std::vector<std::size_t> reportLines; // where each report's line 2 begins
            bool input = false;
            std::uint64_t noiseSinceReport = 0;
            while (!src.finished()) {
                if (src.reportDue()) {
                    // A report may fall due only after exactly `every` noise bytes since the last
                    // one.
                    if (noiseSinceReport != every)
                        QFAIL(qPrintable(
                            QStringLiteral("report after %1 noise bytes").arg(noiseSinceReport)));
                    // The input is toggled before the chunk is built, so reports alternate on,
                    // off, on, and so on.
                    input = !input;
                    reportLines.push_back(stream.size() + 5);
                    stream += inputReportChunk(input);
                    src.reportSent();
                    noiseSinceReport = 0;
                } else {
                    const std::string piece = src.takeNoise(std::size_t(pieceSize));
                    QVERIFY(!piece.empty());
                    noiseSinceReport += piece.size();
                    stream += piece;
                }
            }
            QCOMPARE(src.noiseSent(), noise);
            // Reports come once per full interval: e.g. 100000 noise bytes at every 999 give 100
            // reports followed by 100 trailing noise bytes. An interval of 0 means no reports.
            QCOMPARE(src.reportsSent(), every ? noise / every : 0);
            QCOMPARE(quint64(reportLines.size()), src.reportsSent());

            std::vector<std::size_t> linesStartingWithU;
            for (std::size_t i = 0; i < stream.size(); ++i) {
                // A 'u' counts as a line start at the beginning of the stream or right after '\n'
                // or '\r', so a lone '\r' in the noise also starts a line.
                if (stream[i] == 'u' && (i == 0 || stream[i - 1] == '\n' || stream[i - 1] == '\r'))
                    linesStartingWithU.push_back(i);
            }
            QCOMPARE(linesStartingWithU, reportLines);
            // Large floods must contain CRLF, otherwise the line-start check would have no lines
            // to look at.
            if (noise > 10000)
                QVERIFY2(stream.find("\r\n") != std::string::npos,
                         "noise without line breaks tests no splitting");
        }
    }
};

QTEST_APPLESS_MAIN(DecodingTest)
#include "test_decoding.moc"
