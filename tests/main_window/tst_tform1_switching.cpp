#include "form_fixture.h"
#include "command_buttons.h"

#include <QTimer>

namespace {

// The channel-11 and channel-10 commands, in the order they came.
struct WireByChannel
{
    QStringList channel11, channel10;
    explicit WireByChannel(const QByteArray &wire)
    {
        for (int i = 0; i + 6 <= wire.size(); i += 6) {
            const QString m = QString::fromLatin1(wire.mid(i, 6));
            (m.startsWith("i0111") ? channel11 : channel10) << m;
        }
    }
};

bool alternatesStartingWith(const QStringList &commands, const QString &first, const QString &second)
{
    for (int i = 0; i < commands.size(); ++i)
        if (commands[i] != (i % 2 == 0 ? first : second))
            return false;
    return true;
}

int remainingMs(TTimer *t)
{
    return t->findChild<QTimer *>()->remainingTime();
}

} // namespace

class TestManualSwitching : public QObject
{
    Q_OBJECT
private slots:
    void buttonSendsItsCommand_data()
    {
        addCommandButtonRows();
    }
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
        QTest::addColumn<QString>("typed");     // typed after selecting all
        QTest::addColumn<quint32>("interval");  // Timer1 afterwards
        QTest::addColumn<QStringList>("errors"); // the error boxes shown on the way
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
        QCOMPARE(f.device->readAtLeast(6), QByteArray("i01111"));
    }

    void onAndOffKeepThePhases()
    {
        FormUnderTest f;
        f->Edit2->SetText("20");
        f->Edit3->SetText("100000"); // channel 10 stays out of the way
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QVERIFY(f->Timer1->Enabled() && f->Timer2->Enabled());
        QCOMPARE(f.device->readAtLeast(6), QByteArray("i01111"));

        // A second "On" does not restart the running timers.
        QTRY_VERIFY(remainingMs(f->Timer1) < 150);
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QVERIFY(remainingMs(f->Timer1) < 150);

        QTest::mouseClick(f->Button7, Qt::LeftButton);
        QVERIFY(!f->Timer1->Enabled() && !f->Timer2->Enabled());
        f.wire(300);
        QCOMPARE(f.wire(300), QByteArray());
        const int32_t phase = f->Timer1Phase;
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QCOMPARE(f.device->readAtLeast(6), QByteArray(phase == 1 ? "i01110" : "i01111"));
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
        QCOMPARE(f->Timer1Phase, 1);
        QCOMPARE(f->Timer2Phase, 1);
        QTest::mouseClick(f->Button8, Qt::LeftButton);
        QCOMPARE(f->Timer1Phase, 0);
        QCOMPARE(f->Timer2Phase, 0);
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        const WireByChannel next(f.device->readAtLeast(12));
        QCOMPARE(next.channel11.value(0), QStringLiteral("i01111"));
        QCOMPARE(next.channel10.value(0), QStringLiteral("i01101"));
    }

    void channelsBlinkAtTheirOwnIntervals()
    {
        FormUnderTest f;
        f->Edit2->selectAll();
        QTest::keyClicks(f->Edit2, "5");
        f->Edit3->selectAll();
        QTest::keyClicks(f->Edit3, "15");
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        const QByteArray wire = f.device->readAtLeast(6 * 30, 10000);
        QTest::mouseClick(f->Button7, Qt::LeftButton);
        const WireByChannel byChannel(wire + f.wire());
        QVERIFY(alternatesStartingWith(byChannel.channel11, "i01111", "i01110"));
        QVERIFY(alternatesStartingWith(byChannel.channel10, "i01101", "i01100"));
        // 50 ms against 150 ms: channel 11 ticks about three times as often.
        QVERIFY2(byChannel.channel11.size() >= 2 * byChannel.channel10.size(),
                 qPrintable(QString("%1 vs %2").arg(byChannel.channel11.size()).arg(byChannel.channel10.size())));
    }

    void blinkingWithThePortClosedStillAdvances()
    {
        FormUnderTest f;
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        f->Edit2->SetText("1");
        f->Timer1->SetInterval(10);
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QTRY_COMPARE(f->Timer1Phase, 1);
        QTRY_COMPARE(f->Timer1Phase, 0);
        QCOMPARE(f.wire(), QByteArray());
    }
};

QTEST_MAIN(TestManualSwitching)
#include "tst_tform1_switching.moc"
