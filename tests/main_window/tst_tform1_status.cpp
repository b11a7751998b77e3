// The status monitor as the window shows it: a report reaches Memo2's text
// and colour and Edit1, typing in Edit1 reaches the panel's follower, and
// typing in the boxes stays in them. Line 2 is the line as Memo2 shows it.
// What the panel does with the chunks is tested without the window
// (tests/panel).
#include "panel/ansi_text.h"
#include "form_fixture.h"
#include "vocabulary/form1.h"
#include "vocabulary/wire.h"

using form1::statusOffText;
using form1::statusOnText;

namespace {

// Hands a chunk to the panel in one write and waits until the status box
// shows it.
void deliver(FormUnderTest &f, const QByteArray &chunk)
{
    f.device->write(chunk);
    QTRY_COMPARE(f->Memo2->Text(), ansiToText(chunk.constData(), size_t(chunk.size())));
}

} // namespace

class TestStatusMonitor : public QObject
{
    Q_OBJECT
private slots:
    void colours()
    {
        QCOMPARE(TColor(clGreen), form1::statusOnColour);
        QCOMPARE(TColor(clRed), form1::statusOffColour);
    }

    // Each report shows in Memo2's colour and in Edit1; Edit1 shows the
    // status without taking it for typing: the follower answers once.
    void reportsReachTheBoxAndTheField()
    {
        FormUnderTest f;
        deliver(f, wire::reportOn);
        QCOMPARE(f->Memo2->Color(), form1::statusOnColour);
        QCOMPARE(f->Edit1->Text(), statusOnText);
        QCOMPARE(f.wire(), wire::followOn);
        deliver(f, wire::reportOff);
        QCOMPARE(f->Memo2->Color(), form1::statusOffColour);
        QCOMPARE(f->Edit1->Text(), statusOffText);
        QCOMPARE(f.wire(), wire::followOff);
        QVERIFY(f.errors.isEmpty());
    }

    // The one place the window and the panel without it differ: Memo2
    // wraps a first line wider than itself, so its line 2 is that line's
    // rest and the report below does not count (without a box it does:
    // tst_panel_status).
    void wideFirstLineWrapsIntoLineTwo()
    {
        FormUnderTest f;
        deliver(f, form1::wideFirstLineReport);
        QVERIFY(f->Memo2->Line(1).startsWith('W'));
        QCOMPARE(f->Memo2->Color(), TColor(clWindow));
        QCOMPARE(f->Edit1->Text(), QString());
        QCOMPARE(f.wire(), QByteArray());
        QCOMPARE(f->panel().channel12(), -1);
        QCOMPARE(f->panel().LastStatus, 0);
        QVERIFY(f.errors.isEmpty());
    }

    // Each keystroke in Edit1 hands its text to the panel, which follows it
    // as it follows a report's text.
    void typingInTheStatusFieldRunsTheFollower()
    {
        FormUnderTest f;
        deliver(f, wire::reportOn);
        f.wire();
        f->Edit1->end(false);
        QTest::keyClicks(f->Edit1, "x");
        QCOMPARE(f->panel().status(), statusOnText + "x");
        QCOMPARE(f.wire(), wire::followOff);
        QTest::keyClick(f->Edit1, Qt::Key_Backspace);
        QCOMPARE(f->panel().status(), statusOnText);
        QCOMPARE(f.wire(), wire::followOn);
        QCOMPARE(f->Memo2->Color(), form1::statusOnColour);
        QVERIFY(f.errors.isEmpty());
    }

    // Memo1 and Memo2 take typing, and it stays in them: the panel's log
    // and chunk are as they were, and an off report typed into Memo2's
    // line 2 is no report.
    void typingInTheBoxesStaysInThem()
    {
        FormUnderTest f;
        deliver(f, wire::reportOn);
        f.wire();
        const QStringList log = f->panel().log();
        const QString chunk = f->panel().chunkText();

        f->Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(f->Memo1, "typed");
        QVERIFY2(f->Memo1->Text().endsWith("typed"), qPrintable(f->Memo1->Text()));
        QCOMPARE(f->panel().log(), log);

        f->Memo2->selectAll();
        QTest::keyClicks(f->Memo2, "K12");
        QTest::keyClick(f->Memo2, Qt::Key_Return);
        QTest::keyClicks(f->Memo2, QString::fromLatin1(wire::channel12OffLine));
        QCOMPARE(f->Memo2->Line(1), QString::fromLatin1(wire::channel12OffLine));
        QCOMPARE(f->panel().chunkText(), chunk);
        QCOMPARE(f->panel().status(), statusOnText);
        QCOMPARE(f->Edit1->Text(), statusOnText);
        QCOMPARE(f->Memo2->Color(), form1::statusOnColour);
        QCOMPARE(f.wire(), QByteArray());
        QVERIFY(f.errors.isEmpty());
    }
};

QTEST_MAIN(TestStatusMonitor)
#include "tst_tform1_status.moc"
