// The record's line format: the time stamp, the escaping of the device's
// bytes and of typed text, and one line whatever an event's detail holds.
#include "record/record_text.h"

#include <QTest>

#include <cstdlib>
#include <ctime>

// Checks the line-format helpers recordTimestamp, quoteBytes, quoteText and recordLine, each
// against literal expected text.
class TestRecordText : public QObject
{
    Q_OBJECT
private slots:
    void timestampCarriesTheOffset_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("expected");
        // 2026-12-16 02:12:07.215 UTC
        QTest::newRow("UTC") << QByteArray("UTC0") << "2026-12-16T02:12:07.215+00:00";
        // In a POSIX TZ string the sign is the reverse of the ISO offset, so "-1" is one hour east
        // and 02:12 UTC reads as 03:12+01:00.
        QTest::newRow("an hour east") << QByteArray("<+01>-1") << "2026-12-16T03:12:07.215+01:00";
        // Three and a half hours west of 02:12 UTC is 22:42 on the day before, so this row also
        // checks that the date rolls back.
        QTest::newRow("west, half hours")
            << QByteArray("<-0330>3:30") << "2026-12-15T22:42:07.215-03:30";
        QTest::newRow("east, quarter hours")
            << QByteArray("<+0545>-5:45") << "2026-12-16T07:57:07.215+05:45";
    }
    // The zone is set through TZ and tzset so that the C library's local time follows the row.
    void timestampCarriesTheOffset()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, expected);
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(1797387127215, Qt::UTC);
        const QString stamp = recordTimestamp(when);
        // The old TZ is put back before any comparison, because a failing QCOMPARE returns at once
        // and would otherwise leave the zone changed for the later tests.
        qputenv("TZ", before);
        tzset();
        QCOMPARE(stamp, expected);
        // Parsing the stamp back must give the same instant, so the offset written has to match
        // the local clock time written.
        QCOMPARE(QDateTime::fromString(stamp, Qt::ISODateWithMs), when);
    }

    void bytesAreQuotedAndEscaped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("report") << QByteArray("K12\r\nu01121\r\n") << "\"K12\\r\\nu01121\\r\\n\"";
        QTest::newRow("tab, quote, backslash") << QByteArray("a\t\"b\\") << "\"a\\t\\\"b\\\\\"";
        // The size is passed because a char pointer alone would stop at the leading NUL.
        QTest::newRow("NUL and other controls") << QByteArray("\0\x01\x1b\x1f", 4) << "\"\\x00\\x01\\x1b\\x1f\"";
        QTest::newRow("DEL and the high half") << QByteArray("\x7f\x80\xc0\xff") << "\"\\x7f\\x80\\xc0\\xff\"";
        QTest::newRow("UTF-8 stays bytes") << QByteArray("\xd0\x92") << "\"\\xd0\\x92\"";
        QTest::newRow("empty") << QByteArray() << "\"\"";
        // clang-format on
    }
    // CR, LF and tab become backslash letters, quote and backslash get a backslash, and any other
    // control byte, DEL or byte of 0x80 and up becomes \x with two lowercase hex digits; UTF-8 is
    // not decoded.
    void bytesAreQuotedAndEscaped()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(quoteBytes(bytes), expected);
    }

    // 256 bytes are kept; a longer chunk keeps its first 256 and then gives its full size, here
    // 256 + 1792 = 2048, while exactly 256 bytes is not cut.
    void longChunkIsCutAt256Bytes()
    {
        const QByteArray chunk = QByteArray(256, 'a') + QByteArray(1792, '\n');
        QCOMPARE(quoteBytes(chunk), QLatin1Char('"') + QString(256, QLatin1Char('a'))
                                        + QString::fromUtf8("\" … (2048 bytes)"));
        QCOMPARE(quoteBytes(QByteArray(256, 'b')),
                 QLatin1Char('"') + QString(256, QLatin1Char('b')) + QLatin1Char('"'));
    }

    void typedTextKeepsItsLetters()
    {
        QCOMPARE(quoteText(QString::fromUtf8("12 ВКлюЧЕно")), QString::fromUtf8("\"12 ВКлюЧЕно\""));
        // Non-ASCII letters stay as they are, but U+2028 is written as \x and four hex digits.
        QCOMPARE(quoteText(QString::fromUtf8("a\"b\\c\nd\u2028")),
                 QString::fromUtf8("\"a\\\"b\\\\c\\nd\\x2028\""));
    }

    // In the detail only line breaks are escaped; the quotes in "busy" stay as they are.
    void everyEventIsOneLine()
    {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        const QByteArray line = recordLine(when, QStringLiteral("refused"),
                                           QStringLiteral("/dev/tty\nUSB0\r: \"busy\""));
        QVERIFY(line.endsWith('\n'));
        QCOMPARE(line.count('\n'), 1);
        QVERIFY(line.contains(" refused /dev/tty\\nUSB0\\r: \"busy\"\n"));
    }
};

QTEST_GUILESS_MAIN(TestRecordText)
#include "tst_record_text.moc"
