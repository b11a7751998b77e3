#include "toolkit/colors.h"
#include "toolkit/memo_text.h"
#include "toolkit/tform.h"
#include "toolkit/tmemo.h"

#include <QFontMetricsF>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextDocumentFragment>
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

// Long words, now and then a CR LF; with mixed set every letter picks its
// alphabet (Latin or Cyrillic) anew, so the script changes every few letters.
QString wordsOfLetters(int size, bool mixed, unsigned seed = 12345)
{
    unsigned x = seed;
    auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 16) & 0x7fff; };
    auto cyrillic = [&] { return QChar(char16_t(0x0410 + next() % 64)); };
    auto latin = [&] { return QChar(char16_t('a' + next() % 26)); };
    QString text;
    while (text.size() < size) {
        const unsigned length = 20 + next() % 130;
        const bool cyrillicWord = next() % 3 == 0;
        for (unsigned i = 0; i < length; ++i)
            text += mixed ? (next() % 3 == 0 ? cyrillic() : latin())
                          : (cyrillicWord ? cyrillic() : latin());
        text += next() % 5 == 0 ? QString("\r\n") : QString(" ");
    }
    return text.left(size);
}

// The lines of the box's own document layout, every paragraph laid out whole:
// what the box draws.
QStringList laidOutLines(const TMemo &memo)
{
    const auto *layout = qobject_cast<QPlainTextDocumentLayout *>(
        memo.document()->documentLayout());
    const QStringList paragraphs = MemoText::splitParagraphs(memo.Text());
    QStringList lines;
    int i = 0;
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
        layout->ensureBlockLayout(block);
        for (int l = 0; l < block.layout()->lineCount(); ++l) {
            const QTextLine line = block.layout()->lineAt(l);
            lines << paragraphs[i].mid(line.textStart(), line.textLength());
        }
        ++i;
    }
    return lines;
}

int blocksLaidOut(const TMemo &memo)
{
    int count = 0;
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next())
        count += block.layout()->lineCount() > 0;
    return count;
}

// Two boxes of one size side by side, neither taking focus (so no caret
// blinks in one of them).
struct TwoBoxes
{
    TForm form;
    TMemo &memo = *new TMemo(&form);
    TMemo &other = *new TMemo(&form);

    TwoBoxes(int width, int height)
    {
        form.SetBounds(0, 0, 2 * width + 60, height + 60);
        memo.SetBounds(8, 8, width, height);
        other.SetBounds(width + 24, 8, width, height);
        memo.setFocusPolicy(Qt::NoFocus);
        other.setFocusPolicy(Qt::NoFocus);
    }
    bool show()
    {
        form.show();
        return QTest::qWaitForWindowExposed(&form);
    }
};

// The text put into the box the ordinary way, through QPlainTextEdit alone:
// cleared, the paragraphs inserted in one edit block (each stand-in marked
// as the box marks it), the caret moved to the start.
void fillOrdinarily(TMemo &box, const QString &text)
{
    box.clear();
    QTextCursor cursor(box.document());
    cursor.beginEditBlock();
    const QStringList paragraphs = MemoText::splitParagraphs(MemoText::cutAtNul(text));
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        for (const MemoText::ShownRun &run : MemoText::shownRuns(paragraphs[i])) {
            QTextCharFormat format;
            if (run.isStandIn())
                format.setProperty(QTextFormat::UserProperty + 1, uint(run.original.unicode()));
            cursor.insertText(run.text, format);
        }
    }
    cursor.endEditBlock();
    box.moveCursor(QTextCursor::Start);
}

bool samePicture(TMemo &a, TMemo &b)
{
    return a.grab().toImage() == b.grab().toImage();
}

struct ScrollState
{
    int value, maximum, pageStep;
    bool operator==(const ScrollState &o) const
    {
        return value == o.value && maximum == o.maximum && pageStep == o.pageStep;
    }
};

ScrollState scrollState(const TMemo &memo)
{
    const QScrollBar *bar = memo.verticalScrollBar();
    return {bar->value(), bar->maximum(), bar->pageStep()};
}

void wheel(TMemo &memo, int notches)
{
    const QPointF at(memo.viewport()->width() / 2.0, memo.viewport()->height() / 2.0);
    QWheelEvent event(at, memo.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(memo.viewport(), &event);
}

} // namespace

namespace QTest {
template <>
char *toString(const ScrollState &s)
{
    return qstrdup(qPrintable(
        QString("value %1 of 0..%2, page %3").arg(s.value).arg(s.maximum).arg(s.pageStep)));
}
} // namespace QTest

class TestTMemo : public QObject
{
    Q_OBJECT
private slots:
    void linesBreakOnlyAtCrLf_data();
    void linesBreakOnlyAtCrLf();
    void wrapsAtBoxWidth_data();
    void wrapsAtBoxWidth();
    void hiddenBoxWrapsAtItsBounds();
    void lineAnswersFollowTheLayout_data();
    void lineAnswersFollowTheLayout();
    void showsAndScrollsLikeAnOrdinaryBox_data();
    void showsAndScrollsLikeAnOrdinaryBox();
    void showingLaysOutOnlyWhatIsInView();
    void caretBlinksOnAsChunksArrive();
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

void TestTMemo::lineAnswersFollowTheLayout_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");

    const QString statusHead = "K12\r\nu01121\r\n";
    const QString standIns = QString("on\roff\nline%1sep%2frame%3end%4 ")
                                 .arg(QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator),
                                      QChar(0xFDD0), QChar(0xFDD1));
    const QString tabs = "a\tbb\t\tccc\t\t\tdddd\tTAB\tstop ";
    const QString spaces = QString("word") + QString(40, ' ') + "word" + QString(7, ' ');
    const QString dump = "u01000 T20.0\r\nu01011 T21.1\r\nu01020 T22.2\r\n";
    // clang-format off
    QTest::newRow("mixed alphabets, the panel's box") << statusHead + wordsOfLetters(2000, true) << 185;
    QTest::newRow("mixed alphabets, first paragraph wraps") << wordsOfLetters(1500, true, 7) << 185;
    QTest::newRow("mixed alphabets, narrow") << wordsOfLetters(600, true, 99) << 60;
    QTest::newRow("one alphabet a word") << statusHead + wordsOfLetters(2000, false) << 185;
    QTest::newRow("long words") << QString(400, 'W') + "\r\n" + QString(300, QChar(0x0416)) << 185;
    QTest::newRow("tabs") << tabs.repeated(12) << 150;
    QTest::newRow("stand-ins") << standIns.repeated(10) << 120;
    QTest::newRow("CR LF paragraphs") << "\r\n\r\nab\r\n\r\n" + words + "\r\n\r\n" + words + "\r\n" << 185;
    QTest::newRow("NUL ends the text") << words + QChar(0) + words << 185;
    QTest::newRow("runs of spaces") << spaces.repeated(8) << 150;
    QTest::newRow("status dump") << dump.repeated(10) << 185;
    QTest::newRow("other scripts and symbols")
        << QString::fromUtf8("שלום עולם مرحبا بالعالم 12 ВКлюЧЕно ✓ \xF0\x9F\x98\x80 ").repeated(8) << 150;
    QTest::newRow("wide box") << statusHead + wordsOfLetters(1000, true) << 600;
    QTest::newRow("box narrower than a letter") << statusHead + words << 6;
    QTest::newRow("empty") << "" << 185;
    // clang-format on
}

// Line(n) right after SetText is answered before the box has laid the text
// out; it must be the line the box's own layout makes once it does.
void TestTMemo::lineAnswersFollowTheLayout()
{
    QFETCH(QString, text);
    QFETCH(int, width);

    TwoBoxes boxes(width, 89);
    QVERIFY(boxes.show());
    boxes.other.SetText(text);
    const QStringList expected = laidOutLines(boxes.other);

    // Into an empty box, and in place of another chunk.
    for (const QString &before : {QString(), wordsOfLetters(300, true, 5)}) {
        TMemo &memo = boxes.memo;
        memo.clear();
        memo.SetText(before);
        memo.SetText(text);
        QStringList answered;
        for (int n = 0; n < expected.size() + 2; ++n)
            answered << memo.Line(n);
        QCOMPARE(answered, expected + QStringList({QString(), QString()}));
        QCOMPARE(laidOutLines(memo), expected);
        QCOMPARE(memo.LineCount(), memo.Text().isEmpty() ? 0 : int(expected.size()));
    }
}

void TestTMemo::showsAndScrollsLikeAnOrdinaryBox_data()
{
    QTest::addColumn<QString>("text");

    // clang-format off
    QTest::newRow("mixed alphabets") << "K12\r\nu01121\r\n" + wordsOfLetters(2000, true);
    QTest::newRow("short paragraphs") << QString("u01121 T20.1\r\n").repeated(30);
    QTest::newRow("many wrapped paragraphs") << (words + "\r\n").repeated(12);
    QTest::newRow("stand-ins and empty lines")
        << QString("a\rb\nc\r\n\r\n") + words + "\r\n" + QString(300, 'W') + "\r\n";
    QTest::newRow("fits the box") << "K12\r\nu01121";
    // clang-format on
}

// What the box shows after SetText, and wherever the operator scrolls it
// then, is what an ordinary QPlainTextEdit shows with the same document.
void TestTMemo::showsAndScrollsLikeAnOrdinaryBox()
{
    QFETCH(QString, text);

    TwoBoxes boxes(185, 89);
    QVERIFY(boxes.show());
    // Something else shown first, as the panel's box always has.
    boxes.memo.SetText(wordsOfLetters(900, true, 3));
    boxes.memo.SetText(text);
    fillOrdinarily(boxes.other, text);
    QCOMPARE(boxes.other.Text(), boxes.memo.Text());
    QVERIFY(samePicture(boxes.memo, boxes.other));

    // Down a few notches, to the end, and up a notch at a time across
    // paragraphs the box had no need to lay out while it only showed the
    // text; then about.
    QList<std::pair<QString, std::function<void(TMemo &)>>> steps;
    for (int i = 1; i <= 4; ++i)
        steps.append({QString("wheel down %1").arg(i), [](TMemo &m) { wheel(m, -1); }});
    steps.append(
        {"Ctrl+End", [](TMemo &m) { QTest::keyClick(&m, Qt::Key_End, Qt::ControlModifier); }});
    for (int i = 1; i <= 30; ++i)
        steps.append({QString("wheel up %1").arg(i), [](TMemo &m) { wheel(m, 1); }});
    steps.append({"page up", [](TMemo &m) { QTest::keyClick(&m, Qt::Key_PageUp); }});
    steps.append({"wheel down twice", [](TMemo &m) { wheel(m, -2); }});
    steps.append(
        {"Ctrl+Home", [](TMemo &m) { QTest::keyClick(&m, Qt::Key_Home, Qt::ControlModifier); }});
    steps.append({"page down", [](TMemo &m) { QTest::keyClick(&m, Qt::Key_PageDown); }});
    steps.append({"line added", [](TMemo &m) { m.LinesAdd("added"); }});
    for (const auto &[name, step] : steps) {
        step(boxes.memo);
        step(boxes.other);
        QVERIFY2(samePicture(boxes.memo, boxes.other), qPrintable(name));
        QCOMPARE(scrollState(boxes.memo), scrollState(boxes.other));
    }
    // A line added right after SetText shows the end as well.
    boxes.memo.SetText(text);
    fillOrdinarily(boxes.other, text);
    boxes.memo.LinesAdd("added");
    boxes.other.LinesAdd("added");
    QVERIFY(samePicture(boxes.memo, boxes.other));
    QCOMPARE(scrollState(boxes.memo), scrollState(boxes.other));

    // The next text shows from its start, also when the box was scrolled
    // with the caret left at the start. (A box the operator has worked in
    // shows its caret at once then, restarting the blink; that is left out.)
    for (TMemo *box : {&boxes.memo, &boxes.other}) {
        QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
        wheel(*box, -2);
        box->setCursorWidth(0);
    }
    const QString next = wordsOfLetters(1200, true, 11);
    boxes.memo.SetText(next);
    fillOrdinarily(boxes.other, next);
    QVERIFY(samePicture(boxes.memo, boxes.other));
    for (TMemo *box : {&boxes.memo, &boxes.other})
        wheel(*box, -1);
    QVERIFY(samePicture(boxes.memo, boxes.other));
    QCOMPARE(scrollState(boxes.memo), scrollState(boxes.other));
}

// Showing a chunk and reading its line 2 lays out the paragraphs in view,
// not those below it; the operator's first input lays out what scrolling
// needs.
void TestTMemo::showingLaysOutOnlyWhatIsInView()
{
    MemoWindow window(185, 89);
    QVERIFY(window.show());
    TMemo &memo = window.memo;
    memo.setFocusPolicy(Qt::NoFocus);
    const QString text = "K12\r\nu01121\r\n" + wordsOfLetters(2000, true);
    const int paragraphs = int(MemoText::splitParagraphs(text).size());
    QVERIFY(paragraphs > 4);

    memo.SetText(text);
    QCOMPARE(memo.Line(1), QString("u01121"));
    memo.viewport()->repaint();
    const int whileShowing = blocksLaidOut(memo);
    QVERIFY2(whileShowing < paragraphs - 1, qPrintable(QString::number(whileShowing)));

    wheel(memo, -1);
    QVERIFY(blocksLaidOut(memo) > whileShowing);
}

// A focused box getting a chunk every poll keeps its caret blinking: a new
// text leaves the caret's blink where it was.
void TestTMemo::caretBlinksOnAsChunksArrive()
{
    MemoWindow window(185, 89);
    QVERIFY(window.show());
    TMemo &memo = window.memo;
    memo.activateWindow();
    memo.setFocus();
    QTRY_VERIFY(memo.hasFocus());
    // The caret at the start, left of the blanks the texts begin with.
    const auto caretDrawn = [&memo] {
        const QImage shot = memo.viewport()->grab().toImage();
        for (int x = 2; x < 7; ++x)
            for (int y = 3; y < 12; ++y)
                if (qGray(shot.pixel(x, y)) < 100)
                    return true;
        return false;
    };
    memo.SetText("   first\r\nchunk");
    QTRY_VERIFY(caretDrawn());
    QTRY_VERIFY(!caretDrawn());
    memo.SetText("   second\r\nchunk");
    QCOMPARE(memo.Line(0), QString("   second"));
    QVERIFY(!caretDrawn());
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
