#include "form_fixture.h"
#include "vocabulary/form1.h"
#include "vocabulary/wire.h"

#include <QTimer>

using wire::channel10;
using wire::channel11;

namespace {

int remainingMs(TTimer *t)
{
    return t->findChild<QTimer *>()->remainingTime();
}

} // namespace

class TestManualSwitching : public QObject
{
    Q_OBJECT
private slots:
    void buttonSendsItsCommand_data() { form1::addCommandButtonRows(); }
    void buttonSendsItsCommand()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, command);
        FormUnderTest f;
        auto *b = f->findChild<TButton *>(button);
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(f.wire(), command);
        QTest::mouseClick(f->Button1, Qt::LeftButton); // release
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(f.wire(), QByteArray());
        QVERIFY(f.errors.isEmpty());
    }

    void typedIntervals_data()
    {
        QTest::addColumn<QString>("typed"); // typed after selecting all
        QTest::addColumn<quint32>("interval"); // Timer1 afterwards
        QTest::addColumn<QStringList>("errors"); // the error boxes shown on the way
        // clang-format off
        QTest::newRow("hundredths") << "50" << 500u << QStringList{};
        QTest::newRow("hex ten") << "$A" << 100u << QStringList{"'$' is not a valid integer value."};
        QTest::newRow("zero") << "0" << 0u << QStringList{};
        QTest::newRow("minus one wraps") << "-1" << 4294967286u
                                         << QStringList{"'-' is not a valid integer value."};
        QTest::newRow("large wraps") << "2147483647" << 4294967286u << QStringList{};
        QTest::newRow("out of range") << "2147483648" << 2147483640u
                                      << QStringList{"'2147483648' is not a valid integer value."};
        QTest::newRow("trailing blank") << "5 " << 50u << QStringList{"'5 ' is not a valid integer value."};
        QTest::newRow("letters") << "5x" << 50u << QStringList{"'5x' is not a valid integer value."};
        // clang-format on
    }
    void typedIntervals()
    {
        QFETCH(QString, typed);
        QFETCH(quint32, interval);
        QFETCH(QStringList, errors);
        FormUnderTest f;
        // Each keystroke converts the text so far: the last good one stays.
        f->Edit2->selectAll();
        QTest::keyClicks(f->Edit2, typed);
        QCOMPARE(f->Edit2->Text(), typed);
        QCOMPARE(f->Timer1->Interval(), interval);
        QCOMPARE(f->Timer2->Interval(), 1000u);
        QCOMPARE(f.errors, errors);
    }

    void typingZeroAfterTheOne()
    {
        FormUnderTest f;
        f->Edit2->end(false);
        QTest::keyClick(f->Edit2, Qt::Key_0);
        QCOMPARE(f->Timer1->Interval(), 100u);
        // Deleting everything is an error for the empty text; nothing changes.
        f->Edit3->selectAll();
        QTest::keyClick(f->Edit3, Qt::Key_Delete);
        QCOMPARE(f.errors, QStringList{"'' is not a valid integer value."});
        QCOMPARE(f.errorCaptions, QStringList{Application->Title()});
        QCOMPARE(f->Timer2->Interval(), 1000u);
    }

    void zeroIntervalKeepsTheTimerEnabledButSilent()
    {
        FormUnderTest f;
        f->Edit2->SetText("0");
        f->Edit3->SetText("0");
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QVERIFY(f->Timer1->Enabled() && f->Timer2->Enabled());
        QTest::qWait(200);
        QCOMPARE(f.wire(), QByteArray());
        f->Edit2->SetText("2"); // a non-zero interval starts the ticks again
        QCOMPARE(f.device->readAtLeast(6), channel11.on);
    }

    void onAndOffKeepThePhases()
    {
        FormUnderTest f;
        f->Edit2->SetText("20");
        f->Edit3->SetText("100000"); // channel 10 stays out of the way
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QVERIFY(f->Timer1->Enabled() && f->Timer2->Enabled());
        QCOMPARE(f.device->readAtLeast(6), channel11.on);

        // A second "On" does not restart the running timers.
        QTRY_VERIFY(remainingMs(f->Timer1) < 150);
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QVERIFY(remainingMs(f->Timer1) < 150);

        QTest::mouseClick(f->Button7, Qt::LeftButton);
        QVERIFY(!f->Timer1->Enabled() && !f->Timer2->Enabled());
        f.wire(300);
        QCOMPARE(f.wire(300), QByteArray());
        const int32_t phase = f->panel().Timer1Phase;
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QCOMPARE(f.device->readAtLeast(6), phase == 1 ? channel11.off : channel11.on);
    }

    void grabWhileBlinkingSwitchesOnNext()
    {
        FormUnderTest f;
        f->Edit2->SetText("10");
        f->Edit3->SetText("10");
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QCOMPARE(f.device->readAtLeast(12).size(), 12); // both timers ticked: phase 1
        QTest::mouseClick(f->Button7, Qt::LeftButton);
        f.wire();
        QCOMPARE(f->panel().Timer1Phase, 1);
        QCOMPARE(f->panel().Timer2Phase, 1);
        QTest::mouseClick(f->Button8, Qt::LeftButton);
        QCOMPARE(f->panel().Timer1Phase, 0);
        QCOMPARE(f->panel().Timer2Phase, 0);
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        const QByteArray next = f.device->readAtLeast(12).left(12);
        const QList<QByteArray> commands = wire::commands(next);
        QVERIFY2(!commands.isEmpty(), next.constData());
        QCOMPARE(channel11.in(commands).value(0), channel11.on);
        QCOMPARE(channel10.in(commands).value(0), channel10.on);
    }

    void channelsBlinkAtTheirOwnIntervals()
    {
        FormUnderTest f;
        f->Edit2->selectAll();
        QTest::keyClicks(f->Edit2, "5");
        f->Edit3->selectAll();
        QTest::keyClicks(f->Edit3, "15");
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QByteArray sent = f.device->readAtLeast(6 * 30, 10000);
        QTest::mouseClick(f->Button7, Qt::LeftButton);
        sent += f.wire();
        const QList<QByteArray> commands = wire::commands(sent);
        QVERIFY2(!commands.isEmpty(), sent.constData());
        QVERIFY(channel11.alternatesFromOn(commands));
        QVERIFY(channel10.alternatesFromOn(commands));
        // 50 ms against 150 ms: channel 11 ticks about three times as often.
        const auto ch11 = channel11.in(commands).size();
        const auto ch10 = channel10.in(commands).size();
        QVERIFY2(ch11 >= 2 * ch10, qPrintable(QString("%1 vs %2").arg(ch11).arg(ch10)));
    }

    void blinkingWithThePortClosedStillAdvances()
    {
        FormUnderTest f;
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        f->Edit2->SetText("1");
        f->Timer1->SetInterval(10);
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QTRY_COMPARE(f->panel().Timer1Phase, 1);
        QTRY_COMPARE(f->panel().Timer1Phase, 0);
        QCOMPARE(f.wire(), QByteArray());
    }
};

QTEST_MAIN(TestManualSwitching)
#include "tst_tform1_switching.moc"
