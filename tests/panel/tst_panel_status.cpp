// Channel 12's status from the device's chunks, and the follower, for the
// panel with no window: a chunk's line 2 is its second line between CR LF
// pairs. A pseudo-terminal as the device.
#include "panel/ansi_text.h"
#include "panel_fixture.h"
#include "vocabulary/form1.h"
#include "vocabulary/wire.h"

#include <QTest>

using form1::statusOffText;
using form1::statusOnText;

namespace {

// Hands a chunk to the panel in one write and waits until the panel has it.
void deliver(PanelUnderTest &p, const QByteArray &chunk)
{
    p.device->write(chunk);
    QTRY_COMPARE(p->chunkText(), ansiToText(chunk.constData(), size_t(chunk.size())));
}

} // namespace

class TestPanelStatus : public QObject
{
    Q_OBJECT
private slots:
    void reports_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("channel12"); // -1 not reported, 0 off, 1 on
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("sent"); // by the last chunk
        QTest::addColumn<int>("lastStatus");

        using wire::followOff;
        using wire::followOn;
        const QByteArray on = wire::reportOn;
        // The report's line needs no line end after it.
        const QByteArray off = wire::reportOff.chopped(2);
        // clang-format off
        QTest::newRow("on after start") << QList<QByteArray>{on} << 1 << statusOnText << followOn << 1;
        QTest::newRow("same report again") << QList<QByteArray>{on, on} << 1 << statusOnText << QByteArray()
                                           << 1;
        QTest::newRow("off after on") << QList<QByteArray>{on, off} << 0 << statusOffText << followOff << 0;
        // clang-format on
        // Channel 11 follows channel 12 even for the first report after start.
        // clang-format off
        QTest::newRow("off first") << QList<QByteArray>{off} << 0 << statusOffText << followOff << 0;
        QTest::newRow("off first, then on") << QList<QByteArray>{off, on} << 1 << statusOnText << followOn << 1;
        QTest::newRow("text after the report") << QList<QByteArray>{on + "more\r\n"} << 1 << statusOnText
                                               << followOn << 1;
        QTest::newRow("no report keeps the last") << QList<QByteArray>{on, "K12\r\nnoise"} << 1
                                                  << statusOnText << QByteArray() << 1;
        // clang-format on

        const auto nothing = [](const char *name, const QByteArray &chunk) {
            // clang-format off
            QTest::newRow(name) << QList<QByteArray>{chunk} << -1 << QString() << QByteArray() << 0;
            // clang-format on
        };
        nothing("report on line 1", "u01121\r\n");
        nothing("upper case", "K12\r\nU01121\r\n");
        nothing("blank before", "K12\r\n u01121\r\n");
        nothing("blank after", "K12\r\nu01121 \r\n");
        nothing("zero byte before the report", QByteArray("K12\0\r\nu01121\r\n", 14));
        nothing("lone LF", "K12\nu01121\n");
        nothing("lone CR", "K12\ru01121\r");
        nothing("command echoed", "K12\r\ni01111\r\n");
    }
    void reports()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, channel12);
        QFETCH(QString, status);
        QFETCH(QByteArray, sent);
        QFETCH(int, lastStatus);
        PanelUnderTest p;
        for (int i = 0; i + 1 < chunks.size(); ++i)
            deliver(p, chunks[i]);
        p.wire();
        deliver(p, chunks.last());
        QCOMPARE(p.wire(), sent);
        QCOMPARE(p->channel12(), channel12);
        QCOMPARE(p->status(), status);
        QCOMPARE(p->LastStatus, lastStatus);
        QVERIFY(p.errors().isEmpty());
    }

    // The one place the panel without a window and the window differ: with
    // no box to wrap it, a first line of any width leaves the report on line
    // 2, and it counts (in the window it does not: tst_tform1_status).
    void wideFirstLineCountsWithoutABox()
    {
        PanelUnderTest p;
        deliver(p, form1::wideFirstLineReport);
        QCOMPARE(p.wire(), wire::followOn);
        QCOMPARE(p->channel12(), 1);
        QCOMPARE(p->status(), statusOnText);
        QCOMPARE(p->LastStatus, 1);
    }

    // What the operator types in place of the status, keystroke by
    // keystroke, is followed as a report's text is.
    void operatorTypingIntoTheStatusField()
    {
        PanelUnderTest p;
        deliver(p, wire::reportOn);
        p.wire();
        const auto type = [&](const QString &text) { p.handle([&] { p->statusTyped(text); }); };
        // Every keystroke that changes the text sends the pair for the state
        // before the last report's change...
        type(statusOnText + "x");
        type(statusOnText + "xy");
        QCOMPARE(p.wire(), wire::followOff + wire::followOff);
        type(statusOnText + "x"); // Backspace
        QCOMPARE(p.wire(), wire::followOff);
        // ...except one that leaves it reading a status: that state's pair.
        type(statusOnText); // Backspace
        QCOMPARE(p->status(), statusOnText);
        QCOMPARE(p.wire(), wire::followOn);
        QCOMPARE(p->LastStatus, 1);

        // The next report puts its text back and runs the follower again.
        type(statusOnText + "z");
        p.wire();
        deliver(p, wire::reportOnAgain);
        QCOMPARE(p->status(), statusOnText);
        QCOMPARE(p.wire(), wire::followOn);
    }

    void typingBeforeAnyReportOrWithThePortClosed()
    {
        PanelUnderTest p;
        p.handle([&] { p->statusTyped(QStringLiteral("a")); });
        QCOMPARE(p.wire(), wire::followOn);
        p.handle([&] { p->release(); });
        p.handle([&] { p->statusTyped(QStringLiteral("ab")); });
        QCOMPARE(p.wire(), QByteArray());
        QVERIFY(p.errors().isEmpty());
    }

    void reportSplitOverTwoPollsIsNotRecognised()
    {
        PanelUnderTest p;
        const QByteArray head = wire::reportOn.left(8); // "K12\r\nu01"
        p.device->write(head);
        QTRY_COMPARE(p->chunkText(), QString::fromLatin1(head));
        deliver(p, wire::reportOn.mid(head.size()));
        QCOMPARE(p->channel12(), -1);
        QCOMPARE(p.wire(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestPanelStatus)
#include "tst_panel_status.moc"
