#include "error_box_recorder.h"

#include "common/exception.h"
#include "common/str_to_int.h"
#include "toolkit/tedit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

namespace {

// An edit whose change handler converts its text to an integer, as the
// interval fields do, with the error box recorded.
struct ConvertingEdit
{
    ErrorBoxRecorder errors;
    TEdit edit;

    ConvertingEdit()
    {
        edit.OnChange = [this](TObject *) { StrToInt(edit.Text()); };
    }
};

} // namespace

class TestTEdit : public QObject
{
    Q_OBJECT
private slots:
    void setTextNotifies_data();
    void setTextNotifies();
    void errorFromOnChangeLeavesSetText();
    void operatorEdits_data();
    void operatorEdits();
    void operatorEditErrorsAreShown();
    void longTextIsKept();
    void sameTextKeepsCaret();
};

void TestTEdit::setTextNotifies_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("log");

    // clang-format off
    QTest::newRow("same text") << "abc" << "abc" << QStringList{"before", "after"};
    QTest::newRow("empty stays empty") << "" << "" << QStringList{"before", "after"};
    QTest::newRow("different text") << "abc" << "xyz"
                                    << QStringList{"before", "change:xyz", "after"};
    QTest::newRow("case differs") << "abc" << "ABC"
                                  << QStringList{"before", "change:ABC", "after"};
    QTest::newRow("to empty") << "abc" << "" << QStringList{"before", "change:", "after"};
    QTest::newRow("from empty") << "" << "1" << QStringList{"before", "change:1", "after"};
    // clang-format on
}

// The handler runs nested inside SetText, once, and already sees the new text.
void TestTEdit::setTextNotifies()
{
    QFETCH(QString, initial);
    QFETCH(QString, text);
    QFETCH(QStringList, log);

    ErrorBoxRecorder errors;
    TEdit edit;
    edit.SetText(initial);
    QStringList actual;
    edit.OnChange = [&](TObject *sender) {
        QCOMPARE(sender, &edit);
        actual << "change:" + edit.Text();
    };

    actual << "before";
    edit.SetText(text);
    actual << "after";

    QCOMPARE(actual, log);
    QCOMPARE(edit.Text(), text);
    QVERIFY(errors.texts.isEmpty());
}

void TestTEdit::errorFromOnChangeLeavesSetText()
{
    ConvertingEdit f;

    QVERIFY_THROWS_EXCEPTION(EConvertError, f.edit.SetText("12x"));
    // The text was replaced before the handler ran, and the error went to the
    // caller, not to the error box.
    QCOMPARE(f.edit.Text(), QString("12x"));
    QVERIFY(f.errors.texts.isEmpty());

    // Setting the same text again raises nothing, so nothing throws.
    f.edit.SetText("12x");
    f.edit.SetText("12");
    QCOMPARE(f.edit.Text(), QString("12"));
}

void TestTEdit::operatorEdits_data()
{
    QTest::addColumn<QString>("initial");
    // Steps: "type:<chars>", "key:backspace", "key:delete", "select all",
    // "ctrl+v", "paste"; the clipboard holds "xyz".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("changes");
    QTest::addColumn<QString>("text");

    // clang-format off
    QTest::newRow("typing") << "" << QStringList{"type:abc"} << 3 << "abc";
    QTest::newRow("backspace") << "abc" << QStringList{"key:backspace"} << 1 << "ab";
    QTest::newRow("backspace on empty") << "" << QStringList{"key:backspace"} << 0 << "";
    QTest::newRow("delete selection") << "abc" << QStringList{"select all", "key:delete"} << 1
                                      << "";
    QTest::newRow("typing over selection") << "abc" << QStringList{"select all", "type:z"} << 1
                                           << "z";
    QTest::newRow("ctrl+v") << "ab" << QStringList{"ctrl+v"} << 1 << "abxyz";
    QTest::newRow("paste over selection") << "ab" << QStringList{"select all", "paste"} << 1
                                          << "xyz";
    // clang-format on
}

void TestTEdit::operatorEdits()
{
    QFETCH(QString, initial);
    QFETCH(QStringList, steps);
    QFETCH(int, changes);
    QFETCH(QString, text);

    ErrorBoxRecorder errors;
    QGuiApplication::clipboard()->setText("xyz");
    TEdit edit;
    edit.SetText(initial);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QStringList seen;
    edit.OnChange = [&](TObject *sender) {
        QCOMPARE(sender, &edit);
        seen << edit.Text();
    };

    for (const QString &step : steps) {
        if (step.startsWith("type:"))
            QTest::keyClicks(&edit, step.mid(5));
        else if (step == "key:backspace")
            QTest::keyClick(&edit, Qt::Key_Backspace);
        else if (step == "key:delete")
            QTest::keyClick(&edit, Qt::Key_Delete);
        else if (step == "select all")
            edit.selectAll();
        else if (step == "ctrl+v")
            QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        else if (step == "paste")
            edit.paste();
        else
            QFAIL(qPrintable("unknown step " + step));
    }

    QCOMPARE(seen.size(), changes);
    QCOMPARE(edit.Text(), text);
    if (changes > 0)
        QCOMPARE(seen.last(), text);
    QVERIFY(errors.texts.isEmpty());
}

// The operator's edits reach OnChange through the dispatcher: a failing
// handler shows its error and the edit goes on.
void TestTEdit::operatorEditErrorsAreShown()
{
    ConvertingEdit f;

    QTest::keyClicks(&f.edit, "1x2");

    QCOMPARE(f.edit.Text(), QString("1x2"));
    QCOMPARE(f.errors.texts, QStringList({"'1x' is not a valid integer value.",
                                          "'1x2' is not a valid integer value."}));
}

void TestTEdit::longTextIsKept()
{
    TEdit edit;
    const QString text(100000, QLatin1Char('7'));
    edit.SetText(text);
    QCOMPARE(edit.Text(), text);

    // The operator can type past Qt's usual 32767 as well.
    edit.end(false);
    QTest::keyClick(&edit, Qt::Key_8);
    QCOMPARE(edit.Text(), text + "8");
}

// The text already there leaves the operator's caret and selection alone.
void TestTEdit::sameTextKeepsCaret()
{
    TEdit edit;
    edit.SetText("abcdef");
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Right);
    QTest::keyClick(&edit, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&edit, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(edit.selectedText(), QString("bc"));

    edit.SetText("abcdef");

    QCOMPARE(edit.selectedText(), QString("bc"));
    QCOMPARE(edit.cursorPosition(), 3);
}

QTEST_MAIN(TestTEdit)
#include "tst_tedit.moc"
