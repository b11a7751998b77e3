// The window on a line under pressure: a device that stops reading, a grab
// while commands are on their way, a port that goes while commands wait.
// Real clicks against a pseudo-terminal; the record as its follower sees it.
#include "followed_record.h"
#include "form_fixture.h"
#include "record/switching_record.h"
#include "vocabulary/log_lines.h"
#include "vocabulary/wire.h"

#include <QElapsedTimer>
#include <QRegularExpression>

using wire::channel10;
using wire::channel11;

namespace {

struct RecordedPanel
{
    RecordedPanel()
    {
        record.follow(&lines);
        f = std::make_unique<FormUnderTest>(SettingsResolver::CommandLineValues{}, record);
    }
    ~RecordedPanel() { f.reset(); }

    // Fills the component's output queue while the device reads nothing:
    // the commands it took, in order.
    QByteArray fillTheQueue()
    {
        f->device->holdProgramOutput(true);
        QByteArray queued;
        while (f->form->CommPortDriver1->SendString(channel10.off))
            queued += channel10.off;
        return queued;
    }

    SwitchingRecord record;
    FollowedRecord lines;
    std::unique_ptr<FormUnderTest> f;
};

// A click, and how long the window was busy with it.
qint64 timedClick(QWidget *button)
{
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(button, Qt::LeftButton);
    return clock.elapsed();
}

} // namespace

class TestLine : public QObject
{
    Q_OBJECT
private slots:
    // Commands on their way to the device when the operator grabs the open
    // port again all arrive, and the record's word for them holds.
    void grabLosesNothingQueued()
    {
        RecordedPanel p;
        FormUnderTest &f = *p.f;
        f.device->holdProgramOutput(true);
        QTest::mouseClick(f->Button2, Qt::LeftButton); // вкл
        QTest::mouseClick(f->Button5, Qt::LeftButton); // Off
        QTest::mouseClick(f->Button8, Qt::LeftButton); // Зацепить порт
        QCOMPARE(f->panel().log(), QStringList({logLine::grabbed, logLine::grabbed}));
        f.device->holdProgramOutput(false);
        QCOMPARE(f.wire(), channel11.on + channel10.off);
        QCOMPARE(p.lines.of(QStringLiteral("send")),
                 QStringList({QString::fromUtf8("i01111 (button \"вкл\")"),
                              QStringLiteral("i01100 (button \"Off\")")}));
    }

    // A device that stops reading: the window never waits for it. Each
    // channel's latest command waits, the line's state is said once, a
    // flood of clicks is summed up in the record, and once the device reads
    // again the latest commands arrive behind what was queued.
    void stuckLineNeitherFreezesNorLoses()
    {
        RecordedPanel p;
        FormUnderTest &f = *p.f;
        const QByteArray queued = p.fillTheQueue();
        QVERIFY(!queued.isEmpty());

        const qint64 busy = timedClick(f->Button2); // вкл: waits for the line
        qInfo("a click on a stuck line held the window %lld ms", busy);
        QVERIFY2(busy < f->CommPortDriver1->OutputTimeout() / 2,
                 qPrintable(QStringLiteral("the click held the window %1 ms").arg(busy)));
        // Meanwhile the window goes on: a typed interval takes at once.
        f->Edit2->selectAll();
        QTest::keyClicks(f->Edit2, QStringLiteral("7"));
        QCOMPARE(f->Timer1->Interval(), 70u);
        QTRY_COMPARE(p.lines.of(QStringLiteral("stuck")).size(), 1);
        const QString stuck = p.lines.of(QStringLiteral("stuck")).constFirst();
        QVERIFY2(stuck.startsWith(f.device->slavePath()
                                  + QStringLiteral(": nothing went out for 500 ms")),
                 qPrintable(stuck));

        // Each click replaces its channel's waiting command: one line for the
        // first, the rest summed up.
        const int flood = 200;
        for (int i = 0; i < flood; ++i)
            QTest::mouseClick(i % 2 ? f->Button4 : f->Button2, Qt::LeftButton);
        QTest::mouseClick(f->Button3, Qt::LeftButton); // ON: 10 on, behind 11
        static const QRegularExpression summed(
            QStringLiteral(R"(\(the last of (\d+) replaced on channel 11 in the last second\)$)"));
        const auto replacedLines = [&] {
            QStringList found;
            for (const QString &detail : p.lines.of(QStringLiteral("send")))
                if (detail.contains(QStringLiteral(" not sent: replaced by ")))
                    found << detail;
            return found;
        };
        const auto replacedCount = [&] {
            int n = 0;
            for (const QString &detail : replacedLines()) {
                const QRegularExpressionMatch m = summed.match(detail);
                n += m.hasMatch() ? m.captured(1).toInt() : 1;
            }
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(replacedCount(), flood, 5000);
        QVERIFY2(replacedLines().size() <= 3, qPrintable(replacedLines().join('\n')));
        QCOMPARE(replacedLines().constFirst(),
                 QString::fromUtf8("i01111 (button \"вкл\") not sent: replaced by i01111 while "
                                   "it waited for the line"));
        QCOMPARE(p.lines.of(QStringLiteral("stuck")).size(), 1);
        QVERIFY(f.errors.isEmpty());

        f.device->holdProgramOutput(false);
        QCOMPARE(f.wire(300), queued + channel11.off + channel10.on);
        const QStringList sends = p.lines.of(QStringLiteral("send"));
        QCOMPARE(sends.mid(sends.size() - 2),
                 QStringList({QString::fromUtf8("i01110 (button \"Выкл\")"),
                              QStringLiteral("i01101 (button \"ON\")")}));
        QCOMPARE(p.lines.of(QStringLiteral("stuck")).size(), 1);
    }

    // A port that closes while commands wait for the line takes them along:
    // the record says which and why.
    void commandsWaitingAtTheEndAreWithheld_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("why");
        // clang-format off
        QTest::newRow("release") << "release" << "the port was released while it waited";
        QTest::newRow("loss") << "loss" << "the port was lost while it waited";
        // clang-format on
    }
    void commandsWaitingAtTheEndAreWithheld()
    {
        QFETCH(QString, how);
        QFETCH(QString, why);
        RecordedPanel p;
        FormUnderTest &f = *p.f;
        p.fillTheQueue();
        QTest::mouseClick(f->Button2, Qt::LeftButton); // вкл: waits for the line
        if (how == QLatin1String("release"))
            QTest::mouseClick(f->Button1, Qt::LeftButton);
        else
            f.device->hangUp();
        QTRY_VERIFY(!f->panel().portOpen());
        QTRY_VERIFY2(
            p.lines.has(QString::fromUtf8("send i01111 (button \"вкл\") not sent: ") + why),
            qPrintable(p.lines.lines.join('\n')));
    }
};

QTEST_MAIN(TestLine)
#include "tst_tform1_line.moc"
