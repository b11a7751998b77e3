// The panel with no window on a line under pressure: a device that stops
// reading, a grab while commands are on their way, a port that goes while
// commands wait. The operator's commands against a pseudo-terminal; the
// record as its follower sees it.
#include "panel_fixture.h"
#include "vocabulary/log_lines.h"
#include "vocabulary/wire.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

using wire::channel10;
using wire::channel11;

namespace {

// Fills the component's output queue while the device reads nothing: the
// commands it took, in order.
QByteArray fillTheQueue(PanelUnderTest &p)
{
    p.device->holdProgramOutput(true);
    QByteArray queued;
    while (p->CommPortDriver1->SendString(channel10.off))
        queued += channel10.off;
    return queued;
}

// An operator's command, and how long the panel's thread was busy with it.
qint64 timedCommand(PanelUnderTest &p, unsigned channel, bool on)
{
    QElapsedTimer clock;
    clock.start();
    p.command(channel, on);
    return clock.elapsed();
}

} // namespace

class TestPanelLine : public QObject
{
    Q_OBJECT
private slots:
    // Commands on their way to the device when the operator grabs the open
    // port again all arrive, and the record's word for them holds.
    void grabLosesNothingQueued()
    {
        PanelUnderTest p;
        p.device->holdProgramOutput(true);
        p.command(11, true); // вкл
        p.command(10, false); // Off
        p.handle([&] { p->grab(); }); // Зацепить порт
        QCOMPARE(p->log(), QStringList({logLine::grabbed, logLine::grabbed}));
        p.device->holdProgramOutput(false);
        QCOMPARE(p.wire(), channel11.on + channel10.off);
        QCOMPARE(p.lines.of(QStringLiteral("send")),
                 QStringList({QString::fromUtf8("i01111 (button \"вкл\")"),
                              QStringLiteral("i01100 (button \"Off\")")}));
    }

    // A device that stops reading: the panel never waits for it. Each
    // channel's latest command waits, the line's state is said once, a
    // flood of commands is summed up in the record, and once the device
    // reads again the latest commands arrive behind what was queued.
    void stuckLineNeitherFreezesNorLoses()
    {
        PanelUnderTest p;
        const QByteArray queued = fillTheQueue(p);
        QVERIFY(!queued.isEmpty());

        const qint64 busy = timedCommand(p, 11, true); // вкл: waits for the line
        qInfo("a command on a stuck line held the panel %lld ms", busy);
        QVERIFY2(busy < p->CommPortDriver1->OutputTimeout() / 2,
                 qPrintable(QStringLiteral("the command held the panel %1 ms").arg(busy)));
        // Meanwhile the panel goes on: a typed interval takes at once.
        p.typeInterval(11, QStringLiteral("7"));
        QCOMPARE(p->Timer1->Interval(), 70u);
        QTRY_COMPARE(p.lines.of(QStringLiteral("stuck")).size(), 1);
        const QString stuck = p.lines.of(QStringLiteral("stuck")).constFirst();
        QVERIFY2(stuck.startsWith(p.device->slavePath()
                                  + QStringLiteral(": nothing went out for 500 ms")),
                 qPrintable(stuck));

        // Each command replaces its channel's waiting command: one line for
        // the first, the rest summed up.
        const int flood = 200;
        for (int i = 0; i < flood; ++i)
            p.command(11, i % 2 == 0); // вкл, Выкл, ...
        p.command(10, true); // ON: 10 on, behind 11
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
        QVERIFY(p.errors().isEmpty());

        p.device->holdProgramOutput(false);
        QCOMPARE(p.wire(300), queued + channel11.off + channel10.on);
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
        PanelUnderTest p;
        fillTheQueue(p);
        p.command(11, true); // вкл: waits for the line
        if (how == QLatin1String("release"))
            p.handle([&] { p->release(); });
        else
            p.device->hangUp();
        QTRY_VERIFY(!p->portOpen());
        QTRY_VERIFY2(
            p.lines.has(QString::fromUtf8("send i01111 (button \"вкл\") not sent: ") + why),
            qPrintable(p.lines.lines.join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestPanelLine)
#include "tst_panel_line.moc"
