#include "toolkit/memo_text.h"

#include <QtTest>

using MemoText::ShownRun;

// Registers the list type so QTest::addColumn and QFETCH can carry it as a column.
Q_DECLARE_METATYPE(QList<ShownRun>)

namespace {

const QChar nul(0);
// The symbol that stands in for each lone CR; the LF symbol below plays the same part for lone
// LFs.
const QChar crSymbol(0x240D);
const QChar lfSymbol(0x240A);
const QChar replacement(QChar::ReplacementCharacter);

ShownRun plain(const QString &text)
{
    return {text, QChar()};
}

// For example, standIns(2, lfSymbol, u'\n') is the text "␊␊" tagged with '\n', the single run
// shown for two LFs in a row.
ShownRun standIns(qsizetype count, QChar symbol, char16_t original)
{
    return {QString(count, symbol), QChar(original)};
}

// Runs written out so that a failed comparison shows what differs.
QString describe(const QList<ShownRun> &runs)
{
    QStringList parts;
    for (const ShownRun &run : runs) {
        QString part = '"' + run.text + '"';
        if (run.isStandIn())
            part += QString(" for U+%1").arg(run.original.unicode(), 4, 16, QChar('0'));
        parts << part;
    }
    return parts.join(", ");
}

} // namespace

class TestMemoText : public QObject
{
    Q_OBJECT
private slots:
    void cutAtNul_data();
    void cutAtNul();
    void paragraphs_data();
    void paragraphs();
    void shownRuns_data();
    void shownRuns();
    void paragraphFromShown_data();
    void paragraphFromShown();
};

// Only the first NUL counts, and the cut leaves the text before it, which may be empty.
void TestMemoText::cutAtNul_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");

    // clang-format off
    QTest::newRow("no NUL") << "ab\r\ncd" << "ab\r\ncd";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("NUL in the middle") << QString("ab") + nul + "cd" << "ab";
    QTest::newRow("NUL first") << QString(nul) + "cd" << "";
    QTest::newRow("NUL last") << QString("ab") + nul << "ab";
    QTest::newRow("the first of two") << QString("a") + nul + "b" + nul + "c" << "a";
    // clang-format on
}

void TestMemoText::cutAtNul()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QCOMPARE(MemoText::cutAtNul(text), kept);
}

void TestMemoText::paragraphs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("paragraphs");

    // clang-format off
    QTest::newRow("empty") << "" << QStringList{""};
    QTest::newRow("one") << "abc" << QStringList{"abc"};
    QTest::newRow("CR LF") << "ab\r\ncd" << QStringList{"ab", "cd"};
    QTest::newRow("lone LF") << "ab\ncd" << QStringList{"ab\ncd"};
    QTest::newRow("lone CR") << "ab\rcd" << QStringList{"ab\rcd"};
    QTest::newRow("LF CR is no pair") << "ab\n\rcd" << QStringList{"ab\n\rcd"};
    // Only an adjacent CR LF is a separator: in "ab\r\r\ncd" the first CR stays in "ab\r".
    QTest::newRow("CR before a pair") << "ab\r\r\ncd" << QStringList{"ab\r", "cd"};
    QTest::newRow("LF after a pair") << "ab\r\n\ncd" << QStringList{"ab", "\ncd"};
    QTest::newRow("pairs in a row") << "\r\n\r\n" << QStringList{"", "", ""};
    QTest::newRow("CR LF CR LF LF") << "\r\n\r\n\n" << QStringList{"", "", "\n"};
    QTest::newRow("ends with CR LF") << "ab\r\n" << QStringList{"ab", ""};
    QTest::newRow("starts with CR LF") << "\r\nab" << QStringList{"", "ab"};
    QTest::newRow("unicode separators")
        << QString("a%1b%2c").arg(QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator))
        << QStringList{QString("a%1b%2c").arg(QChar(QChar::LineSeparator),
                                              QChar(QChar::ParagraphSeparator))};
    // clang-format on
}

// Split and join are each other's inverse.
void TestMemoText::paragraphs()
{
    QFETCH(QString, text);
    QFETCH(QStringList, paragraphs);

    // Every row is checked in both directions, so a row is valid only if its paragraphs join back
    // to exactly the same text.
    QCOMPARE(MemoText::splitParagraphs(text), paragraphs);
    QCOMPARE(MemoText::joinParagraphs(paragraphs), text);
}

void TestMemoText::shownRuns_data()
{
    QTest::addColumn<QString>("paragraph");
    QTest::addColumn<QList<ShownRun>>("runs");

    // clang-format off
    QTest::newRow("empty") << "" << QList<ShownRun>{};
    QTest::newRow("ordinary text") << "ab c" << QList<ShownRun>{plain("ab c")};
    QTest::newRow("lone CR") << "ab\rcd"
                             << QList<ShownRun>{plain("ab"), standIns(1, crSymbol, u'\r'),
                                                plain("cd")};
    QTest::newRow("LFs in a row are one run")
        << "\n\nx" << QList<ShownRun>{standIns(2, lfSymbol, u'\n'), plain("x")};
    // A CR followed by an LF inside a single paragraph gives two runs, because different originals
    // never share a run.
    QTest::newRow("CR then LF are two runs")
        << "\r\n" << QList<ShownRun>{standIns(1, crSymbol, u'\r'), standIns(1, lfSymbol, u'\n')};
    QTest::newRow("unicode separators")
        << QString("a%1%2").arg(QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator))
        << QList<ShownRun>{plain("a"), standIns(1, replacement, QChar::LineSeparator),
                           standIns(1, replacement, QChar::ParagraphSeparator)};
    QTest::newRow("frame marks")
        << QString("%1%2").arg(QChar(0xFDD0), QChar(0xFDD1))
        << QList<ShownRun>{standIns(1, replacement, 0xFDD0), standIns(1, replacement, 0xFDD1)};
    // clang-format on
    // Characters Qt shows on the line as they are keep their own form.
    // clang-format off
    QTest::newRow("symbols and other controls")
        << QString("%1%2%3\t\v\f%4").arg(crSymbol, lfSymbol, replacement, QChar(0x85))
        << QList<ShownRun>{plain(QString("%1%2%3\t\v\f%4")
                                     .arg(crSymbol, lfSymbol, replacement, QChar(0x85)))};
    // clang-format on
}

// Each character is shown as one character, and the shown runs map back to
// the paragraph.
void TestMemoText::shownRuns()
{
    QFETCH(QString, paragraph);
    QFETCH(QList<ShownRun>, runs);

    const QList<ShownRun> shown = MemoText::shownRuns(paragraph);
    // Runs are compared as described strings so that a failure prints both lists readably.
    QCOMPARE(describe(shown), describe(runs));
    // The runs must map back to the same paragraph, which holds the one-character-for-one rule in
    // place.
    QCOMPARE(MemoText::paragraphFromShown(shown), paragraph);
}

void TestMemoText::paragraphFromShown_data()
{
    QTest::addColumn<QList<ShownRun>>("runs");
    QTest::addColumn<QString>("paragraph");

    // clang-format off
    QTest::newRow("nothing") << QList<ShownRun>{} << "";
    // A symbol inside a plain run has no original to map to, so it stays as it is.
    QTest::newRow("symbol in ordinary text stays")
        << QList<ShownRun>{plain(QString("a%1").arg(lfSymbol))} << QString("a%1").arg(lfSymbol);
    // clang-format on
    // What is typed right after a stand-in joins its run.
    // clang-format off
    QTest::newRow("typed after a stand-in")
        << QList<ShownRun>{plain("x"), {QString("%1ab").arg(lfSymbol), QChar(u'\n')}}
        << "x\nab";
    // Only the run's own symbol maps back: the CR symbol turns into '\r' and the LF symbol stays.
    QTest::newRow("another stand-in's symbol stays")
        << QList<ShownRun>{{QString("%1%2").arg(crSymbol, lfSymbol), QChar(u'\r')}}
        << QString("\r%1").arg(lfSymbol);
    // Each replacement character in the run turns back into that run's own original, here two line
    // separators followed by "z".
    QTest::newRow("replacement back to its own original")
        << QList<ShownRun>{standIns(2, replacement, QChar::LineSeparator), plain("z")}
        << QString("%1%1z").arg(QChar(QChar::LineSeparator));
    // clang-format on
}

void TestMemoText::paragraphFromShown()
{
    QFETCH(QList<ShownRun>, runs);
    QFETCH(QString, paragraph);
    QCOMPARE(MemoText::paragraphFromShown(runs), paragraph);
}

// Runs under a QCoreApplication, since these helpers need no widgets.
QTEST_GUILESS_MAIN(TestMemoText)
#include "tst_memo_text.moc"
