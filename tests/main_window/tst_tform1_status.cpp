#include "panel/ansi_text.h"
#include "form_fixture.h"
#include "vocabulary/form1.h"
#include "vocabulary/wire.h"

using form1::statusOffText;
using form1::statusOnText;

namespace {

// A first line wider than the box: its wrapped rest is the box's line 2.
const QByteArray wideFirstLine = QByteArray(60, 'W') + "\r\n" + wire::channel12OnLine + "\r\n";

// Hands a chunk to the panel in one write and waits until the status box
// shows it (up to a zero byte, where the box's text ends).
void deliver(FormUnderTest &f, const QByteArray &chunk)
{
    f.device->write(chunk);
    const QByteArray shown = chunk.left(chunk.indexOf('\0') < 0 ? chunk.size()
                                                                : chunk.indexOf('\0'));
    const QString expected = ansiToText(shown.constData(), size_t(shown.size()));
    QTRY_COMPARE(f->Memo2->Text(), expected);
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

    void reports_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("colour"); // window, red or green
        QTest::addColumn<QString>("edit1");
        QTest::addColumn<QByteArray>("sent"); // by the last chunk
        QTest::addColumn<int>("lastStatus");

        using wire::followOff;
        using wire::followOn;
        const QByteArray on = wire::reportOn;
        // The report's line needs no line end after it.
        const QByteArray off = wire::reportOff.chopped(2);
        // clang-format off
        QTest::newRow("on after start") << QList<QByteArray>{on} << "green" << statusOnText << followOn << 1;
        QTest::newRow("same report again") << QList<QByteArray>{on, on} << "green" << statusOnText << QByteArray()
                                           << 1;
        QTest::newRow("off after on") << QList<QByteArray>{on, off} << "red" << statusOffText << followOff << 0;
        // clang-format on
        // Channel 11 follows channel 12 even for the first report after start.
        // clang-format off
        QTest::newRow("off first") << QList<QByteArray>{off} << "red" << statusOffText << followOff << 0;
        QTest::newRow("off first, then on") << QList<QByteArray>{off, on} << "green" << statusOnText << followOn << 1;
        QTest::newRow("text after the report") << QList<QByteArray>{on + "more\r\n"} << "green" << statusOnText
                                               << followOn << 1;
        QTest::newRow("no report keeps the last") << QList<QByteArray>{on, "K12\r\nnoise"} << "green"
                                                  << statusOnText << QByteArray() << 1;
        // clang-format on

        const auto nothing = [](const char *name, const QByteArray &chunk) {
            // clang-format off
            QTest::newRow(name) << QList<QByteArray>{chunk} << "window" << QString() << QByteArray() << 0;
            // clang-format on
        };
        nothing("report on line 1", "u01121\r\n");
        nothing("upper case", "K12\r\nU01121\r\n");
        nothing("blank before", "K12\r\n u01121\r\n");
        nothing("blank after", "K12\r\nu01121 \r\n");
        nothing("zero byte before the report", QByteArray("K12\0\r\nu01121\r\n", 14));
        nothing("lone LF", "K12\nu01121\n");
        nothing("lone CR", "K12\ru01121\r");
        nothing("first line wraps", wideFirstLine);
        nothing("command echoed", "K12\r\ni01111\r\n");
    }
    void reports()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, colour);
        QFETCH(QString, edit1);
        QFETCH(QByteArray, sent);
        QFETCH(int, lastStatus);
        FormUnderTest f;
        for (int i = 0; i + 1 < chunks.size(); ++i)
            deliver(f, chunks[i]);
        f.wire();
        deliver(f, chunks.last());
        QCOMPARE(f.wire(), sent);
        const QColor expected = colour == "red"     ? form1::statusOffColour
                                : colour == "green" ? form1::statusOnColour
                                                    : TColor(clWindow);
        QCOMPARE(f->Memo2->Color(), expected);
        QCOMPARE(f->Edit1->Text(), edit1);
        QCOMPARE(f->panel().LastStatus, lastStatus);
        QVERIFY(f.errors.isEmpty());
    }

    void wideFirstLineWrapsIntoLineTwo()
    {
        FormUnderTest f;
        deliver(f, wideFirstLine);
        QVERIFY(f->Memo2->Line(1).startsWith('W'));
        QCOMPARE(f->Memo2->Color(), TColor(clWindow));
    }

    void operatorTypingIntoTheStatusField()
    {
        FormUnderTest f;
        deliver(f, wire::reportOn);
        f.wire();
        f->Edit1->end(false);
        // Every keystroke that changes the text sends the pair for the state
        // before the last report's change...
        QTest::keyClicks(f->Edit1, "xy");
        QCOMPARE(f.wire(), wire::followOff + wire::followOff);
        QTest::keyClick(f->Edit1, Qt::Key_Backspace);
        QCOMPARE(f.wire(), wire::followOff);
        // ...except one that leaves it reading a status: that state's pair.
        QTest::keyClick(f->Edit1, Qt::Key_Backspace);
        QCOMPARE(f->Edit1->Text(), statusOnText);
        QCOMPARE(f.wire(), wire::followOn);
        QCOMPARE(f->panel().LastStatus, 1);

        // The next report puts its text back and runs the follower again.
        QTest::keyClicks(f->Edit1, "z");
        f.wire();
        deliver(f, wire::reportOnAgain);
        QCOMPARE(f->Edit1->Text(), statusOnText);
        QCOMPARE(f.wire(), wire::followOn);
    }

    void typingBeforeAnyReportOrWithThePortClosed()
    {
        FormUnderTest f;
        QTest::keyClicks(f->Edit1, "a");
        QCOMPARE(f.wire(), wire::followOn);
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        QTest::keyClicks(f->Edit1, "b");
        QCOMPARE(f.wire(), QByteArray());
        QVERIFY(f.errors.isEmpty());
    }

    void reportSplitOverTwoPollsIsNotRecognised()
    {
        FormUnderTest f;
        const QByteArray head = wire::reportOn.left(8); // "K12\r\nu01"
        f.device->write(head);
        QTRY_COMPARE(f->Memo2->Text(), QString::fromLatin1(head));
        deliver(f, wire::reportOn.mid(head.size()));
        QCOMPARE(f->Memo2->Color(), TColor(clWindow));
        QCOMPARE(f.wire(), QByteArray());
    }
};

QTEST_MAIN(TestStatusMonitor)
#include "tst_tform1_status.moc"
