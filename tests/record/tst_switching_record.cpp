// The record as the panel feeds it: lines in the file as they happen, the
// blink ticks summed up at the stop, the lines handed to followers (and held
// for the first one), and a file that is moved or truncated under it.
#include "record/record_file.h"
#include "record/switching_record.h"
#include "vocabulary/record_lines.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct KeptLines : RecordFollower
{
    void lineWritten(const QString &line) override { lines << line; }
    QStringList lines;
};

} // namespace

class TestSwitchingRecord : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("record.log")); }

private slots:
    void cleanup() { QFile::remove(path()); }

    void blinkTicksAreSummedUpAtTheStop()
    {
        RecordFile file;
        QString why;
        QVERIFY2(file.open(path(), &why), qPrintable(why));
        SwitchingRecord record(&file);
        record.blinkStarted(50, 70);
        for (int i = 0; i < 40; ++i)
            record.blinkSent(11, i % 2 ? "i01110" : "i01111");
        for (int i = 0; i < 21; ++i)
            record.blinkSent(10, i % 2 ? "i01100" : "i01101");
        record.blinkStopped();
        record.blinkStarted(10, 10);
        record.blinkStopped();

        QCOMPARE(
            record::of(record::read(path()), QStringLiteral("blink")),
            (QStringList{"start 11: 50 ms; 10: 70 ms",
                         "stop 11: 40 commands, last i01110; 10: 21 commands, last i01101",
                         "start 11: 10 ms; 10: 10 ms", "stop 11: 0 commands; 10: 0 commands"}));
    }

    // A flood of a remote caller's sends on one channel: ten lines of their
    // own, then one a second that counts the rest and names the last;
    // another caller or channel is not held back, the panel's own sends
    // never summed, and the exit accounts for the flood's last second.
    void aFloodOfSendsIsSummedUp()
    {
        SwitchingRecord record;
        KeptLines heard;
        record.follow(&heard);
        const QString broker = QStringLiteral("mqtt relaypanel/x/channel/10/set");
        for (int i = 0; i < 25; ++i)
            record.remoteSent(i % 2 ? "i01100" : "i01101", broker, true);
        record.remoteSent("i01111", broker, true);
        for (int i = 0; i < 20; ++i)
            record.sent("i01101", QStringLiteral("follows \"12 ВЫКЛ\""), true);
        const auto sends = [&] {
            QStringList details;
            for (const QString &line : std::as_const(heard.lines))
                if (const auto parsed = record::parse(line); parsed && parsed->event == "send")
                    details << parsed->detail;
            return details;
        };
        QCOMPARE(sends().size(), 31);
        QCOMPARE(sends().filter(broker).size(), 11);
        QTRY_COMPARE_WITH_TIMEOUT(sends().size(), 32, 3000);
        QCOMPARE(sends().constLast(),
                 QStringLiteral("i01101 (%1) (the last of 15 in the last second)").arg(broker));

        record.remoteSent("i01100", broker, false);
        record.exited(QStringLiteral("SIGTERM"));
        QCOMPARE(sends().constLast(), QStringLiteral("i01100 (%1) not sent: the port is not open "
                                                     "(the last of 1 in the last second)")
                                          .arg(broker));
        QVERIFY(heard.lines.constLast().contains(QStringLiteral(" exit SIGTERM")));
    }

    void followersGetEveryLineWithOrWithoutAFile()
    {
        SwitchingRecord record;
        KeptLines heard;
        record.follow(&heard);
        record.sent("i01111", QStringLiteral("button \"вкл\""), true);
        record.sent("i01100", QStringLiteral("follows \"12 ВКлюЧЕно\""), false);
        record.exited(QStringLiteral("SIGTERM"));
        // The window's own grab and release name no cause; a remote one does.
        record.released(QStringLiteral("/dev/pts/3"), QString());
        record.grabbed(QStringLiteral("/dev/pts/3"), QString());
        record.released(QStringLiteral("/dev/pts/3"), QStringLiteral("bus :1.42 pid 777 busctl"));
        record.grabbed(QStringLiteral("/dev/pts/3"), QStringLiteral("mqtt relaypanel/b3/port/set"));
        QCOMPARE(heard.lines.size(), 7);
        QStringList details;
        for (const QString &line : std::as_const(heard.lines)) {
            const auto parsed = record::parse(line);
            QVERIFY2(parsed, qPrintable(line));
            details << parsed->event + QLatin1Char(' ') + parsed->detail;
        }
        QCOMPARE(details[0], QString::fromUtf8("send i01111 (button \"вкл\")"));
        QVERIFY(details[1].startsWith(
            QString::fromUtf8("send i01100 (follows \"12 ВКлюЧЕно\") not sent")));
        QCOMPARE(details[2], QStringLiteral("exit SIGTERM"));
        QCOMPARE(details.mid(3), (QStringList{"release /dev/pts/3", "grab /dev/pts/3",
                                              "release /dev/pts/3 (bus :1.42 pid 777 busctl)",
                                              "grab /dev/pts/3 (mqtt relaypanel/b3/port/set)"}));
    }

    // A bridge loaded after the start still gets the start: the lines
    // written before anyone followed are held for the first follower, up to
    // a bound and then only counted, and only while one is to come.
    void linesAreHeldForTheFirstFollower()
    {
        SwitchingRecord record;
        record.holdLinesForFollower(true);
        record.started(QStringLiteral("relaypanel"), QStringLiteral("0.1.0"));
        record.grabbed(QStringLiteral("/dev/ttyUSB0"), QString());
        for (qsizetype i = 0; i < HeldLines::maxLines + 3; ++i)
            record.received("u01121");
        KeptLines first, second;
        const HeldLines held = record.follow(&first);
        QCOMPARE(held.lines.size(), HeldLines::maxLines);
        QCOMPARE(held.beyond, 5);
        const auto eventOf = [](const QString &line) {
            return record::parse(line).value_or(record::Line{}).event;
        };
        QCOMPARE(eventOf(held.lines[0]), QStringLiteral("start"));
        QCOMPARE(eventOf(held.lines[1]), QStringLiteral("grab"));
        QVERIFY(record.follow(&second).isEmpty());
        record.exited(QStringLiteral("SIGTERM"));
        record.unfollow(&first);
        record.exited(QStringLiteral("again"));
        QCOMPARE(first.lines.size(), 1);
        QCOMPARE(second.lines.size(), 2);

        // No follower is to come after all: nothing stays held.
        SwitchingRecord unfollowed;
        unfollowed.holdLinesForFollower(true);
        unfollowed.started(QStringLiteral("relaypanel"), QStringLiteral("0.1.0"));
        unfollowed.holdLinesForFollower(false);
        unfollowed.exited(QStringLiteral("SIGTERM"));
        QVERIFY(unfollowed.follow(&first).isEmpty());
    }

    // logrotate's create: the file is moved away and the next line starts a
    // new one; copytruncate: the file is emptied in place and the next line
    // starts at its beginning, with no hole before it.
    void rotationLosesNoLine()
    {
        RecordFile file;
        QString why;
        QVERIFY2(file.open(path(), &why), qPrintable(why));
        SwitchingRecord record(&file);
        record.grabbed(QStringLiteral("/dev/ttyUSB0"), QString());
        const QString moved = path() + QStringLiteral(".1");
        QVERIFY(QFile::rename(path(), moved));
        record.released(QStringLiteral("/dev/ttyUSB0"), QString());
        QCOMPARE(record::events(record::read(moved)), QStringList{"grab"});
        QCOMPARE(record::events(record::read(path())), QStringList{"release"});
        QFile::remove(moved);

        QFile truncated(path());
        QVERIFY(truncated.resize(0));
        record.grabbed(QStringLiteral("/dev/ttyUSB1"), QString());
        QCOMPARE(record::events(record::read(path())), QStringList{"grab"});
        QVERIFY(truncated.open(QIODevice::ReadOnly));
        QVERIFY(!truncated.readAll().startsWith('\0'));
    }

    void unopenableFileSaysWhy()
    {
        RecordFile file;
        QString why;
        QVERIFY(!file.open(dir.filePath(QStringLiteral("missing/record.log")), &why));
        QCOMPARE(why, QStringLiteral("No such file or directory"));
        QVERIFY(!file.open(dir.path(), &why));
        QVERIFY(!why.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSwitchingRecord)
#include "tst_switching_record.moc"
