/*
 * Checks which texts StrToInt turns into a 32-bit int and which make it throw. Accepted texts may
 * start with spaces and one sign, then hold decimal digits or up to eight hex digits after $, x,
 * X, 0x or 0X. Hex keeps all 32 bits, so values past the largest int wrap into negatives, while
 * decimal must fit the range. Every rejected text throws EConvertError, whose message quotes the
 * text whole.
 */
#include "common/exception.h"
#include "common/str_to_int.h"

#include <QtTest>

#include <limits>

class TestStrToInt : public QObject
{
    Q_OBJECT
private slots:
    void accepted_data();
    void accepted();
    void rejected_data();
    void rejected();
};

void TestStrToInt::accepted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    // The decimal rows are bounded by these two values: one past either end is rejected below.
    const int min = std::numeric_limits<int32_t>::min();
    const int max = std::numeric_limits<int32_t>::max();

    // clang-format off
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("minus zero") << "-0" << 0;
    QTest::newRow("plain") << "42" << 42;
    QTest::newRow("plus") << "+42" << 42;
    QTest::newRow("minus") << "-42" << -42;
    QTest::newRow("leading zeros") << "0010" << 10;
    // In decimal, leading zeros do not count toward any length limit; in hex, nine digits are
    // refused even when the first is a zero.
    QTest::newRow("many leading zeros") << "000000000000002147483647" << max;
    QTest::newRow("leading spaces") << "   7" << 7;
    QTest::newRow("spaces then sign") << "  -7" << -7;
    QTest::newRow("largest") << "2147483647" << max;
    QTest::newRow("smallest") << "-2147483648" << min;
    QTest::newRow("$ upper") << "$FF" << 255;
    QTest::newRow("$ lower") << "$ff" << 255;
    QTest::newRow("x") << "x1A" << 26;
    QTest::newRow("X") << "X1a" << 26;
    QTest::newRow("0x") << "0x10" << 16;
    QTest::newRow("0X") << "0X10" << 16;
    QTest::newRow("signed hex") << "-0x10" << -16;
    QTest::newRow("plus hex") << "+$10" << 16;
    QTest::newRow("spaces then hex") << " $A" << 10;
    // Eight hex digits are taken as the int's 32 bits, so all ones gives -1 and $80000000 gives
    // the smallest int.
    QTest::newRow("all ones is -1") << "$FFFFFFFF" << -1;
    QTest::newRow("negated one") << "-$1" << -1;
    QTest::newRow("top bit") << "$80000000" << min;
    // Negating the smallest int wraps back to the smallest int.
    QTest::newRow("negated top bit") << "-$80000000" << min;
    QTest::newRow("largest hex") << "$7FFFFFFF" << max;
    QTest::newRow("eight digits with zeros") << "$00000001" << 1;
    // clang-format on
}

void TestStrToInt::accepted()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    // The row's text must give exactly the row's value; a throw fails the row.
    QCOMPARE(StrToInt(text), value);
}

void TestStrToInt::rejected_data()
{
    QTest::addColumn<QString>("text");

    // clang-format off
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "   ";
    QTest::newRow("plus alone") << "+";
    QTest::newRow("minus alone") << "-";
    QTest::newRow("$ alone") << "$";
    QTest::newRow("x alone") << "x";
    QTest::newRow("0x alone") << "0x";
    QTest::newRow("sign and prefix") << "-$";
    QTest::newRow("above largest") << "2147483648";
    QTest::newRow("below smallest") << "-2147483649";
    QTest::newRow("far too big") << "99999999999999999999";
    QTest::newRow("nine hex digits") << "$100000000";
    QTest::newRow("nine hex digits, leading zero") << "$000000001";
    // Only spaces are skipped, and only before the number: a trailing blank, a tab or a newline is
    // refused.
    QTest::newRow("trailing blank") << "7 ";
    QTest::newRow("leading tab") << "\t7";
    QTest::newRow("leading newline") << "\n7";
    QTest::newRow("blank after sign") << "- 7";
    QTest::newRow("two signs") << "+-7";
    QTest::newRow("blank after prefix") << "$ F";
    QTest::newRow("sign after prefix") << "$-1";
    QTest::newRow("two prefixes") << "0x$1";
    // The x prefix is allowed only at the start or after a single 0; "00x1" is refused.
    QTest::newRow("zero before x prefix") << "00x1";
    QTest::newRow("hex digit in decimal") << "1a";
    QTest::newRow("not hex") << "0xG";
    QTest::newRow("letters") << "abc";
    QTest::newRow("fraction") << "1.5";
    QTest::newRow("exponent") << "1e3";
    // Only ASCII digits count; digits of other scripts are refused.
    QTest::newRow("full-width digit") << QString(QChar(0xFF11));
    QTest::newRow("arabic-indic digit") << QString(QChar(0x0663));
    // The NUL makes Message() and what() differ, which the check in rejected() covers.
    QTest::newRow("NUL after digits") << QString("7") + QChar(0);
    // clang-format on
}

void TestStrToInt::rejected()
{
    QFETCH(QString, text);
    try {
        // Any value returned fails the row, and the failure shows what the text became.
        const int32_t value = StrToInt(text);
        QFAIL(qPrintable(QStringLiteral("accepted as %1").arg(value)));
    } catch (const EConvertError &e) {
        const QString expected = "'" + text + "' is not a valid integer value";
        QCOMPARE(e.Message(), expected);
        // what() is a C string and ends at a NUL.
        QCOMPARE(QString::fromUtf8(e.what()), expected.section(QChar(0), 0, 0));
    }
}

// The tests need no QCoreApplication, so QTEST_APPLESS_MAIN runs them without one.
QTEST_APPLESS_MAIN(TestStrToInt)
#include "tst_str_to_int.moc"
