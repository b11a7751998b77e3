// The window's switching controls reach its panel: each command button its
// command, the interval fields the blink timers, On and OFF the blinking;
// and an interval set from afar shows in its field. What the panel then does
// is tested without the window (tests/panel).
#include "followed_record.h"
#include "form_fixture.h"
#include "record/switching_record.h"
#include "vocabulary/form1.h"
#include "vocabulary/wire.h"

using wire::channel10;
using wire::channel11;

class TestManualSwitching : public QObject
{
    Q_OBJECT
private slots:
    // The command goes out with the button's caption as its cause.
    void buttonSendsItsCommand_data() { form1::addCommandButtonRows(); }
    void buttonSendsItsCommand()
    {
        QFETCH(QString, button);
        QFETCH(QByteArray, command);
        SwitchingRecord record;
        FollowedRecord lines;
        record.follow(&lines);
        FormUnderTest f(FormUnderTest::WithDevice, &record);
        QTest::mouseClick(f->findChild<TButton *>(button), Qt::LeftButton);
        QCOMPARE(f.wire(), command);
        const QString caption = QString::fromUtf8(form1::control(button)->text);
        QCOMPARE(lines.of(QStringLiteral("send")),
                 QStringList{QStringLiteral("%1 (button \"%2\")")
                                 .arg(QString::fromLatin1(command), caption)});
        QVERIFY(f.errors.isEmpty());
    }

    // Every keystroke hands the field's text to its timer's channel; a text
    // that is no number shows the panel's error box.
    void typedIntervalsReachTheTimers()
    {
        FormUnderTest f;
        f->Edit2->selectAll();
        QTest::keyClicks(f->Edit2, QStringLiteral("$A"));
        QCOMPARE(f->panel().intervalText(11), QStringLiteral("$A"));
        QCOMPARE(f->Timer1->Interval(), 100u);
        QCOMPARE(f->Timer2->Interval(), 1000u);
        QCOMPARE(f.errors, QStringList{"'$' is not a valid integer value."});

        f->Edit3->selectAll();
        QTest::keyClick(f->Edit3, Qt::Key_Delete);
        QCOMPARE(f->panel().intervalText(10), QString());
        QCOMPARE(f->Timer2->Interval(), 1000u);
        QCOMPARE(f.errors, QStringList({"'$' is not a valid integer value.",
                                        "'' is not a valid integer value."}));
        QCOMPARE(f.errorCaptions, QStringList(2, Application->Title()));
        QTest::keyClicks(f->Edit3, QStringLiteral("3"));
        QCOMPARE(f->Timer2->Interval(), 30u);
        QCOMPARE(f->Timer1->Interval(), 100u);
    }

    // On starts both timers, whose ticks switch their channels, and OFF
    // stops them.
    void blinkButtons()
    {
        FormUnderTest f;
        f->Edit2->SetText("10");
        f->Edit3->SetText("10");
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QVERIFY(f->panel().blinking());
        const QByteArray first = f.device->readAtLeast(12).left(12);
        const QList<QByteArray> commands = wire::commands(first);
        QVERIFY2(!commands.isEmpty(), first.constData());
        QCOMPARE(channel11.in(commands).value(0), channel11.on);
        QCOMPARE(channel10.in(commands).value(0), channel10.on);
        QTest::mouseClick(f->Button7, Qt::LeftButton);
        QVERIFY(!f->panel().blinking());
        f.wire(300);
        QCOMPARE(f.wire(300), QByteArray());
        QVERIFY(f.errors.isEmpty());
    }

    // An interval a remote caller sets shows in its field, and showing it
    // is not taken for typing: the panel hears it once.
    void remoteIntervalShowsInItsField()
    {
        SwitchingRecord record;
        FollowedRecord lines;
        record.follow(&lines);
        FormUnderTest f(FormUnderTest::WithDevice, &record);
        const QString caller = QStringLiteral("bus :1.7 pid 1 test");
        QCOMPARE(f->panel().setInterval(11, QStringLiteral("25"), caller, nullptr),
                 PanelControl::Result::Done);
        QCOMPARE(f->Edit2->Text(), QStringLiteral("25"));
        QCOMPARE(f->Edit3->Text(), QStringLiteral("1"));
        QCOMPARE(f->Timer1->Interval(), 250u);
        QCOMPARE(f->panel().setInterval(10, QStringLiteral("3"), caller, nullptr),
                 PanelControl::Result::Done);
        QCOMPARE(f->Edit3->Text(), QStringLiteral("3"));
        QCOMPARE(f->Timer2->Interval(), 30u);
        QCOMPARE(lines.of(QStringLiteral("interval")),
                 QStringList({QStringLiteral("11: 250 ms"), QStringLiteral("10: 30 ms")}));
        QVERIFY(f.errors.isEmpty());
    }
};

QTEST_MAIN(TestManualSwitching)
#include "tst_tform1_switching.moc"
