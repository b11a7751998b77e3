#include "toolkit/colors.h"
#include "toolkit/tform.h"
#include "toolkit/tmemo.h"

#include <QFontMetricsF>
#include <QScrollBar>
#include <QtTest>

namespace {

// A window with one memo, as the program uses it.
struct MemoWindow
{
    TForm form;
    TMemo &memo = *new TMemo(&form);

    MemoWindow(int width, int height)
    {
        form.SetBounds(0, 0, width + 40, height + 60);
        memo.SetBounds(8, 8, width, height);
    }
    bool show()
    {
        form.show();
        return QTest::qWaitForWindowExposed(&form);
    }
    // Shown, and then the box given text, as the program fills it.
    bool showHolding(const QString &text)
    {
        if (!show())
            return false;
        memo.SetText(text);
        return true;
    }
};

QStringList shownLines(const TMemo &memo)
{
    QStringList lines;
    for (int i = 0; i < memo.LineCount(); ++i)
        lines << memo.Line(i);
    return lines;
}

const QString words = "The relay closes when the coil is energised and opens again when "
                      "the current through the coil falls below its holding value.";

} // namespace

class TestTMemo : public QObject
{
    Q_OBJECT
private slots:
    void linesBreakOnlyAtCrLf_data();
    void linesBreakOnlyAtCrLf();
    void wrapsAtBoxWidth_data();
    void wrapsAtBoxWidth();
    void hiddenBoxWrapsAtItsBounds();
    void nulEndsText_data();
    void nulEndsText();
    void linesAdd_data();
    void linesAdd();
    void setTextAgain_data();
    void setTextAgain();
    void typing();
    void color();
};

void TestTMemo::linesBreakOnlyAtCrLf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");

    // clang-format off
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("one line") << "abc" << QStringList{"abc"};
    QTest::newRow("CR LF") << "ab\r\ncd" << QStringList{"ab", "cd"};
    QTest::newRow("lone LF") << "ab\ncd" << QStringList{"ab\ncd"};
    QTest::newRow("lone CR") << "ab\rcd" << QStringList{"ab\rcd"};
    QTest::newRow("LF CR is no pair") << "ab\n\rcd" << QStringList{"ab\n\rcd"};
    QTest::newRow("CR before a pair") << "ab\r\r\ncd" << QStringList{"ab\r", "cd"};
    QTest::newRow("LF after a pair") << "ab\r\n\ncd" << QStringList{"ab", "\ncd"};
    QTest::newRow("only LFs") << "\n\n" << QStringList{"\n\n"};
    QTest::newRow("empty lines") << "\r\n\r\n" << QStringList{"", "", ""};
    QTest::newRow("ends with CR LF") << "ab\r\n" << QStringList{"ab", ""};
    QTest::newRow("unicode separators")
        << QString("a%1b%2c").arg(QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator))
        << QStringList{QString("a%1b%2c").arg(QChar(QChar::LineSeparator),
                                              QChar(QChar::ParagraphSeparator))};
    // clang-format on
    // The symbols the box uses to show lone CR and LF stay themselves when
    // they are part of the text.
    // clang-format off
    QTest::newRow("CR and LF symbols")
        << QString("a%1b%2\n").arg(QChar(0x240D), QChar(0x240A))
        << QStringList{QString("a%1b%2\n").arg(QChar(0x240D), QChar(0x240A))};
    // clang-format on
}

void TestTMemo::linesBreakOnlyAtCrLf()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);

    MemoWindow window(600, 200);
    QVERIFY(window.showHolding(text));
    TMemo &memo = window.memo;

    QCOMPARE(memo.Text(), text);
    QCOMPARE(shownLines(memo), lines);
    QCOMPARE(memo.Line(lines.size()), QString());
    QCOMPARE(memo.Line(lines.size() + 5), QString());
    QCOMPARE(memo.Line(-1), QString());
}

void TestTMemo::wrapsAtBoxWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("atSpaces");

    // clang-format off
    QTest::newRow("words") << words << true;
    QTest::newRow("one long word") << QString(100, QLatin1Char('W')) << false;
    // clang-format on
}

// Line(n) is what the operator sees: the wrapped pieces of a paragraph,
// each fitting the box, which together give the paragraph back.
void TestTMemo::wrapsAtBoxWidth()
{
    QFETCH(QString, text);
    QFETCH(bool, atSpaces);

    MemoWindow window(150, 40);
    QVERIFY(window.showHolding(text + "\r\nlast"));
    TMemo &memo = window.memo;

    const QStringList lines = shownLines(memo);
    QVERIFY2(lines.size() > 3, qPrintable(lines.join('|')));
    QCOMPARE(lines.last(), QString("last"));
    QCOMPARE(lines.mid(0, lines.size() - 1).join(QString()), text);

    const QFontMetricsF metrics(memo.font());
    const qreal available = memo.viewport()->width() - 2 * memo.document()->documentMargin();
    for (int i = 0; i < lines.size() - 1; ++i) {
        const QString shown = lines[i];
        QVERIFY2(
            metrics.horizontalAdvance(shown.trimmed()) <= available,
            qPrintable(QString("line %1 '%2' wider than %3").arg(i).arg(shown).arg(available)));
        if (atSpaces && i < lines.size() - 2)
            QVERIFY2(shown.endsWith(' '), qPrintable(shown));
    }
    // The text overflows the box, still no scroll bars.
    QVERIFY(!memo.verticalScrollBar()->isVisible());
    QVERIFY(!memo.horizontalScrollBar()->isVisible());

    // Lines follow the box's current width.
    memo.SetBounds(8, 8, 3000, 40);
    QCOMPARE(shownLines(memo), QStringList({text, "last"}));
}

// Before the window is shown the box already counts lines for the bounds
// it was given.
void TestTMemo::hiddenBoxWrapsAtItsBounds()
{
    MemoWindow window(150, 40);
    TMemo &memo = window.memo;
    memo.SetText(words);

    const QStringList hidden = shownLines(memo);
    QVERIFY2(hidden.size() > 3, qPrintable(hidden.join('|')));
    QCOMPARE(hidden.join(QString()), words);

    QVERIFY(window.show());
    QCOMPARE(shownLines(memo), hidden);
}

void TestTMemo::nulEndsText_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("added");
    QTest::addColumn<QString>("text");

    const QChar nul(0);
    // clang-format off
    QTest::newRow("set: NUL in the middle") << QString("ab") + nul + "cd" << QString() << "ab";
    QTest::newRow("set: NUL first") << QString(nul) + "cd" << QString() << "";
    QTest::newRow("set: NUL after a line") << QString("ab\r\n") + nul + "\r\ncd" << QString()
                                           << "ab\r\n";
    QTest::newRow("add: NUL in the line") << "x" << QString("y") + nul + "z" << "x\r\ny";
    // clang-format on
}

void TestTMemo::nulEndsText()
{
    QFETCH(QString, initial);
    QFETCH(QString, added);
    QFETCH(QString, text);

    TMemo memo;
    memo.SetText(initial);
    if (!added.isNull())
        memo.LinesAdd(added);
    QCOMPARE(memo.Text(), text);
}

void TestTMemo::linesAdd_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QString>("text");

    // clang-format off
    QTest::newRow("empty box") << "" << QStringList{"a"} << "a";
    QTest::newRow("log") << "" << QStringList{"a", "b", "c"} << "a\r\nb\r\nc";
    QTest::newRow("after text") << "x" << QStringList{"a"} << "x\r\na";
    QTest::newRow("after CR LF") << "x\r\n" << QStringList{"a"} << "x\r\n\r\na";
    QTest::newRow("empty line kept") << "x" << QStringList{"", "b"} << "x\r\n\r\nb";
    QTest::newRow("after lone CR") << "x\r" << QStringList{"a"} << "x\r\r\na";
    QTest::newRow("line with lone LF") << "x" << QStringList{"a\nb"} << "x\r\na\nb";
    QTest::newRow("line with CR LF") << "x" << QStringList{"a\r\nb"} << "x\r\na\r\nb";
    // clang-format on
}

// Each added line becomes the last line the box shows.
void TestTMemo::linesAdd()
{
    QFETCH(QString, initial);
    QFETCH(QStringList, added);
    QFETCH(QString, text);

    MemoWindow window(600, 100);
    QVERIFY(window.showHolding(initial));
    TMemo &memo = window.memo;
    for (const QString &line : added) {
        memo.LinesAdd(line);
        QCOMPARE(memo.Line(memo.LineCount() - 1), line.section("\r\n", -1));
    }
    QCOMPARE(memo.Text(), text);
}

void TestTMemo::setTextAgain_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("again");
    QTest::addColumn<bool>("replaced");

    const QString held = "ab\ncd\r\nefgh";
    // clang-format off
    QTest::newRow("same text") << held << held << false;
    QTest::newRow("same up to a NUL") << held << held + QChar(0) + "ij" << false;
    QTest::newRow("one character more") << held << held + "i" << true;
    QTest::newRow("CR LF for the lone LF") << held << "ab\r\ncd\r\nefgh" << true;
    // clang-format on
}

// The text the box already holds leaves the operator's caret and selection
// where they are; another text replaces it and starts at its beginning.
void TestTMemo::setTextAgain()
{
    QFETCH(QString, initial);
    QFETCH(QString, again);
    QFETCH(bool, replaced);

    MemoWindow window(600, 100);
    QVERIFY(window.showHolding(initial));
    TMemo &memo = window.memo;
    QTest::keyClick(&memo, Qt::Key_Down);
    QTest::keyClick(&memo, Qt::Key_Right);
    QTest::keyClick(&memo, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&memo, Qt::Key_Right, Qt::ShiftModifier);
    const QTextCursor placed = memo.textCursor();
    QCOMPARE(placed.selectedText(), QString("fg"));

    memo.SetText(again);

    const QTextCursor now = memo.textCursor();
    if (replaced) {
        QCOMPARE(memo.Text(), again);
        QCOMPARE(now.position(), 0);
        QVERIFY(!now.hasSelection());
    } else {
        QCOMPARE(memo.Text(), initial);
        QCOMPARE(now.anchor(), placed.anchor());
        QCOMPARE(now.position(), placed.position());
    }
}

void TestTMemo::typing()
{
    MemoWindow window(300, 100);
    QVERIFY(window.showHolding("x\ny"));
    TMemo &memo = window.memo;
    memo.moveCursor(QTextCursor::End);

    QTest::keyClicks(&memo, "ab");
    QTest::keyClick(&memo, Qt::Key_Return);
    QTest::keyClicks(&memo, "c");
    QTest::keyClick(&memo, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&memo, "d");
    QTest::keyClick(&memo, Qt::Key_Enter, Qt::KeypadModifier);

    QCOMPARE(memo.Text(), QString("x\nyab\r\nc\r\nd\r\n"));
    QCOMPARE(shownLines(memo), QStringList({"x\nyab", "c", "d", ""}));
}

void TestTMemo::color()
{
    MemoWindow window(100, 60);
    TMemo &memo = window.memo;
    QCOMPARE(memo.Color(), TColor(clWindow));

    memo.SetColor(clRed);
    QCOMPARE(memo.Color(), clRed);
    QVERIFY(window.show());
    // What is drawn, away from the frame and the text.
    const QImage shot = memo.grab().toImage();
    QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() - 8), clRed);
}

QTEST_MAIN(TestTMemo)
#include "tst_tmemo.moc"
