#include "toolkit/ansi_text.h"
#include "form_fixture.h"

namespace {
const QString offText = QString::fromUtf8("12 ВЫКЛ");
const QString onText = QString::fromUtf8("12 ВКлюЧЕно");

// Hands a chunk to the panel in one write and waits until the status box
// shows it (up to a zero byte, where the box's text ends).
void deliver(FormUnderTest &f, const QByteArray &chunk)
{
    f.device->write(chunk);
    const QByteArray shown = chunk.left(chunk.indexOf('\0') < 0 ? chunk.size() : chunk.indexOf('\0'));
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
        QCOMPARE(TColor(clGreen), QColor(0, 128, 0));
        QCOMPARE(TColor(clRed), QColor(255, 0, 0));
    }

    void reports_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("colour"); // window, red or green
        QTest::addColumn<QString>("edit1");
        QTest::addColumn<QByteArray>("sent"); // by the last chunk
        QTest::addColumn<int>("lastStatus");

        const QByteArray on("K12\r\nu01121\r\n");
        const QByteArray off("K12\r\nu01120");
        QTest::newRow("on after start") << QList<QByteArray>{on} << "green" << onText
                                        << QByteArray("i01111i01100") << 1;
        QTest::newRow("same report again") << QList<QByteArray>{on, on} << "green" << onText << QByteArray() << 1;
        QTest::newRow("off after on") << QList<QByteArray>{on, off} << "red" << offText
                                      << QByteArray("i01110i01101") << 0;
        // Channel 11 follows channel 12 even for the first report after start.
        QTest::newRow("off first") << QList<QByteArray>{off} << "red" << offText
                                   << QByteArray("i01110i01101") << 0;
        QTest::newRow("off first, then on") << QList<QByteArray>{off, on} << "green" << onText
                                            << QByteArray("i01111i01100") << 1;
        QTest::newRow("text after the report") << QList<QByteArray>{"K12\r\nu01121\r\nmore\r\n"} << "green"
                                               << onText << QByteArray("i01111i01100") << 1;
        QTest::newRow("no report keeps the last") << QList<QByteArray>{on, "K12\r\nnoise"} << "green" << onText
                                                  << QByteArray() << 1;

        const auto nothing = [](const char *name, const QByteArray &chunk) {
            QTest::newRow(name) << QList<QByteArray>{chunk} << "window" << QString() << QByteArray() << 0;
        };
        nothing("report on line 1", "u01121\r\n");
        nothing("upper case", "K12\r\nU01121\r\n");
        nothing("blank before", "K12\r\n u01121\r\n");
        nothing("blank after", "K12\r\nu01121 \r\n");
        nothing("zero byte before the report", QByteArray("K12\0\r\nu01121\r\n", 14));
        nothing("lone LF", "K12\nu01121\n");
        nothing("lone CR", "K12\ru01121\r");
        nothing("first line wraps", QByteArray(60, 'W') + "\r\nu01121\r\n");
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
        const TColor expected = colour == "red" ? clRed : colour == "green" ? clGreen : TColor(clWindow);
        QCOMPARE(f->Memo2->Color(), expected);
        QCOMPARE(f->Edit1->Text(), edit1);
        QCOMPARE(f->LastStatus, lastStatus);
        QVERIFY(f.errors.isEmpty());
    }

    void wideFirstLineWrapsIntoLineTwo()
    {
        FormUnderTest f;
        deliver(f, QByteArray(60, 'W') + "\r\nu01121\r\n");
        QVERIFY(f->Memo2->Line(1).startsWith('W'));
        QCOMPARE(f->Memo2->Color(), TColor(clWindow));
    }

    void operatorTypingIntoTheStatusField()
    {
        FormUnderTest f;
        deliver(f, "K12\r\nu01121\r\n");
        f.wire();
        f->Edit1->end(false);
        // Every keystroke that changes the text sends the pair for the state
        // before the last report's change...
        QTest::keyClicks(f->Edit1, "xy");
        QCOMPARE(f.wire(), QByteArray("i01110i01101i01110i01101"));
        QTest::keyClick(f->Edit1, Qt::Key_Backspace);
        QCOMPARE(f.wire(), QByteArray("i01110i01101"));
        // ...except one that leaves it reading a status: that state's pair.
        QTest::keyClick(f->Edit1, Qt::Key_Backspace);
        QCOMPARE(f->Edit1->Text(), onText);
        QCOMPARE(f.wire(), QByteArray("i01111i01100"));
        QCOMPARE(f->LastStatus, 1);

        // The next report puts its text back and runs the follower again.
        QTest::keyClicks(f->Edit1, "z");
        f.wire();
        deliver(f, "K13\r\nu01121\r\n");
        QCOMPARE(f->Edit1->Text(), onText);
        QCOMPARE(f.wire(), QByteArray("i01111i01100"));
    }

    void typingBeforeAnyReportOrWithThePortClosed()
    {
        FormUnderTest f;
        QTest::keyClicks(f->Edit1, "a");
        QCOMPARE(f.wire(), QByteArray("i01111i01100"));
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        QTest::keyClicks(f->Edit1, "b");
        QCOMPARE(f.wire(), QByteArray());
        QVERIFY(f.errors.isEmpty());
    }

    void reportSplitOverTwoPollsIsNotRecognised()
    {
        FormUnderTest f;
        f.device->write("K12\r\nu01");
        QTRY_COMPARE(f->Memo2->Text(), QStringLiteral("K12\r\nu01"));
        deliver(f, "121\r\n");
        QCOMPARE(f->Memo2->Color(), TColor(clWindow));
        QCOMPARE(f.wire(), QByteArray());
    }
};

QTEST_MAIN(TestStatusMonitor)
#include "tst_tform1_status.moc"
