// The switching record in systemd's journal, from the built panel through
// the real libsystemd to a journal socket of the test's own: the fields of
// each entry, the choice between the journal and a file, and a journal that
// cannot be reached.

#include "child_process.h"
#include "journal_listener.h"
#include "notify_listener.h"
#include "pty_device.h"
#include "vocabulary/form1.h"
#include "vocabulary/record_lines.h"
#include "vocabulary/wire.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <systemd/sd-journal.h>

namespace {

// JOURNAL_STREAM as systemd sets it for a service: the device and inode of
// the stream its stderr is connected to.
QByteArray journalStreamOf(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QByteArray::number(qulonglong(st.st_dev)) + ':'
           + QByteArray::number(qulonglong(st.st_ino));
}

QStringList eventsOf(const QList<JournalEntry> &entries)
{
    QStringList events;
    for (const JournalEntry &e : entries)
        events << e.text("RELAYPANEL_EVENT");
    return events;
}

bool hasEvent(const QList<JournalEntry> &entries, const char *event)
{
    return eventsOf(entries).contains(QLatin1String(event));
}

QList<JournalEntry> entriesOf(const QList<JournalEntry> &entries, const char *event)
{
    QList<JournalEntry> found;
    for (const JournalEntry &e : entries)
        if (e.text("RELAYPANEL_EVENT") == QLatin1String(event))
            found << e;
    return found;
}

int linesContaining(const QString &text, const QString &part)
{
    int n = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        n += line.contains(part) ? 1 : 0;
    return n;
}

const QString journalTrouble = QStringLiteral("cannot write to the journal");

// The built panel, offscreen, a pseudo-terminal as its device and its
// stderr in a file, as a service's is in the journal's stream.
class Panel
{
public:
    Panel(const QString &stderrPath, const QStringList &arguments,
          const QByteArray &journalStream = {}, const QString &notifySocket = {})
        : m_stderrPath(stderrPath)
    {
        QFile(stderrPath).open(QIODevice::WriteOnly); // the stream exists before the panel
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("RELAYPANEL_COM3"));
        env.remove(QStringLiteral("JOURNAL_STREAM"));
        if (!journalStream.isEmpty())
            env.insert(QStringLiteral("JOURNAL_STREAM"), QString::fromLatin1(journalStream));
        if (!notifySocket.isEmpty()) {
            env.insert(QStringLiteral("NOTIFY_SOCKET"), notifySocket);
            env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("1000000"));
        }
        process.setProcessEnvironment(env);
        process.setStandardErrorFile(stderrPath, QIODevice::Append);
        process.setChildProcessModifier([] { closeInheritedFds(); });
        process.start(QStringLiteral(RELAYPANEL_EXECUTABLE),
                      QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                  QStringLiteral("--no-bus"), QStringLiteral("--port"),
                                  device.slavePath()}
                          + arguments);
    }
    ~Panel() { stopProcess(process); }

    // The follower's answer to a report: switching works, whatever the
    // record. A grab empties the line first (after its lock file names the
    // panel), so a report written while the panel is still grabbing is
    // written again once the line has been emptied without an answer; a
    // report the panel read is never repeated.
    QByteArray answerReport(const QByteArray &report)
    {
        if (!QTest::qWaitFor([&] { return device.lockFilePid() == process.processId(); }, 20000))
            return {};
        for (int attempt = 0; attempt < 10; ++attempt) {
            device.write(report);
            if (!QTest::qWaitFor([&] { return device.pendingTowardProgram() == 0; }, 20000))
                return {};
            const QByteArray answer = device.readAtLeast(12, 3000);
            if (!answer.isEmpty())
                return answer;
        }
        return {};
    }
    bool terminate()
    {
        process.terminate();
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
               && process.exitCode() == 0;
    }
    QString stderrText() const
    {
        QFile f(m_stderrPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

    PtyDevice device;
    QProcess process;

private:
    QString m_stderrPath;
};

} // namespace

class TestRecordInJournal : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    JournalListener journal;
    bool isolated = false;
    QString whyNotIsolated;
    int runs = 0;

    QString newStderrPath() { return dir.filePath(QStringLiteral("stderr-%1").arg(++runs)); }
    QString recordPath() const { return dir.filePath(QStringLiteral("record.log")); }

    // One session with --log journal: start, grab, an on report and the
    // follower's two commands, then SIGTERM. Every entry, once the panel is gone.
    QList<JournalEntry> followerSession(QString *device)
    {
        Panel panel(newStderrPath(), {QStringLiteral("--log"), QStringLiteral("journal")});
        *device = panel.device.slavePath();
        if (!journal.waitFor([](const auto &e) { return hasEvent(e, "grab"); }))
            return {};
        if (panel.answerReport(wire::reportOn) != wire::followOn)
            return {};
        if (!panel.terminate())
            return {};
        journal.waitFor([](const auto &e) { return hasEvent(e, "exit"); });
        const QList<JournalEntry> entries = journal.entries();
        journal.clear();
        return entries;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolated = JournalListener::takeOverJournalFolder(&whyNotIsolated);
    }

    void init()
    {
        if (!isolated)
            QSKIP(qPrintable(whyNotIsolated));
        journal.close();
        journal.clear();
        ::unlink(JournalListener::socketPath);
        QFile::remove(recordPath());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning("journal problems: %s",
                     qPrintable(journal.problems().join(QLatin1Char('\n'))));
    }

    // The listener against libsystemd itself: a value holding a newline
    // comes in the binary form, and an entry too big for a datagram comes
    // as a memfd; either way the fields come whole.
    void listenerReadsWhatLibsystemdSends()
    {
        QString why;
        QVERIFY2(journal.listen(&why), qPrintable(why));
        const QByteArray big(24 * 1024 * 1024, 'x');
        const QByteArray multiLine = "MESSAGE=first\nsecond";
        const QByteArray bigField = "BIG=" + big;
        const iovec twoFields[] = {
            {const_cast<char *>(multiLine.constData()), size_t(multiLine.size())},
            {const_cast<char *>(bigField.constData()), size_t(bigField.size())}};
        QCOMPARE(sd_journal_sendv(twoFields, 1), 0);
        QCOMPARE(sd_journal_sendv(twoFields, 2), 0);
        QVERIFY(journal.waitFor([](const auto &e) { return e.size() == 2; }));
        QVERIFY2(journal.problems().isEmpty(),
                 qPrintable(journal.problems().join(QLatin1Char('\n'))));
        const QList<JournalEntry> entries = journal.entries();
        QCOMPARE(entries[0].value("MESSAGE"), QByteArray("first\nsecond"));
        QCOMPARE(entries[1].value("MESSAGE"), QByteArray("first\nsecond"));
        QCOMPARE(entries[1].value("BIG").size(), big.size());
        QVERIFY(entries[1].value("BIG") == big);
    }

    void entriesCarryTheRecordAndItsFields()
    {
        QString why;
        QVERIFY2(journal.listen(&why), qPrintable(why));
        QString device;
        const QList<JournalEntry> entries = followerSession(&device);
        QCOMPARE(eventsOf(entries), (QStringList{"start", "grab", "receive", "status", "send",
                                                 "send", "release", "exit"}));

        QMap<QString, QSet<QByteArray>> idsOfEvent;
        for (const JournalEntry &e : entries) {
            const QString message = e.text("MESSAGE");
            // The file's line after its timestamp: with one in front it parses.
            const auto line = record::parse(QStringLiteral("2026-12-16T03:12:07.215+01:00 ")
                                            + message);
            QVERIFY2(line, qPrintable(message));
            QCOMPARE(line->event, e.text("RELAYPANEL_EVENT"));
            QCOMPARE(e.value("SYSLOG_IDENTIFIER"), QByteArray("relaypanel"));
            QCOMPARE(e.value("PRIORITY"), QByteArray("6"));
            QCOMPARE(e.text("RELAYPANEL_DEVICE"), device);
            QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                         .match(e.text("MESSAGE_ID"))
                         .hasMatch(),
                     e.value("MESSAGE_ID").constData());
            idsOfEvent[line->event] << e.value("MESSAGE_ID");
        }
        QSet<QByteArray> allIds;
        for (auto it = idsOfEvent.cbegin(); it != idsOfEvent.cend(); ++it) {
            QCOMPARE(it.value().size(), 1); // one id for every entry of a kind
            allIds += it.value();
        }
        QCOMPARE(allIds.size(), idsOfEvent.size()); // and another for every kind

        QVERIFY(entriesOf(entries, "start")[0].text("MESSAGE").startsWith(
            QStringLiteral("start relaypanel ")));
        QCOMPARE(entriesOf(entries, "grab")[0].text("MESSAGE"), QStringLiteral("grab ") + device);
        QCOMPARE(entriesOf(entries, "exit")[0].text("MESSAGE"), QStringLiteral("exit SIGTERM"));

        const QString cause = QStringLiteral("follows \"%1\"").arg(form1::statusOnText);
        const struct
        {
            QByteArray command;
            const char *channel;
            const char *state;
        } sends[] = {{wire::channel11.on, "11", "ON"}, {wire::channel10.off, "10", "OFF"}};
        const QList<JournalEntry> sent = entriesOf(entries, "send");
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(
                sent[i].text("MESSAGE"),
                QStringLiteral("send %1 (%2)").arg(QString::fromLatin1(sends[i].command), cause));
            QCOMPARE(sent[i].value("RELAYPANEL_COMMAND"), sends[i].command);
            QCOMPARE(sent[i].value("RELAYPANEL_CHANNEL"), QByteArray(sends[i].channel));
            QCOMPARE(sent[i].value("RELAYPANEL_STATE"), QByteArray(sends[i].state));
            QCOMPARE(sent[i].text("RELAYPANEL_CAUSE"), cause);
        }

        // Another panel, another run: the same ids.
        QString otherDevice;
        const QList<JournalEntry> again = followerSession(&otherDevice);
        QCOMPARE(eventsOf(again), eventsOf(entries));
        for (qsizetype i = 0; i < again.size(); ++i)
            QCOMPARE(again[i].value("MESSAGE_ID"), entries[i].value("MESSAGE_ID"));
    }

    // A service's stderr is the journal's stream: with no log set the record
    // goes to the journal, with a file set to the file alone. A stream the
    // panel's stderr is not (inherited, then redirected) is no journal.
    void journalStreamChoosesTheRecord_data()
    {
        QTest::addColumn<bool>("streamIsStderr");
        QTest::addColumn<bool>("logFile");
        QTest::addColumn<bool>("toJournal");
        QTest::newRow("stderr is the journal, no log") << true << false << true;
        QTest::newRow("stderr is the journal, --log FILE") << true << true << false;
        QTest::newRow("stderr is another file, no log") << false << false << false;
    }

    void journalStreamChoosesTheRecord()
    {
        QFETCH(bool, streamIsStderr);
        QFETCH(bool, logFile);
        QFETCH(bool, toJournal);
        QString why;
        QVERIFY2(journal.listen(&why), qPrintable(why));
        const QString stderrPath = newStderrPath();
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        QFile(elsewhere).open(QIODevice::WriteOnly);
        QFile(stderrPath).open(QIODevice::WriteOnly);
        const QByteArray stream = journalStreamOf(streamIsStderr ? stderrPath : elsewhere);
        QVERIFY(!stream.isEmpty());

        Panel panel(stderrPath,
                    logFile ? QStringList{QStringLiteral("--log"), recordPath()} : QStringList{},
                    stream);
        QCOMPARE(panel.answerReport(wire::reportOn), wire::followOn);
        QVERIFY(panel.terminate());
        if (toJournal)
            QVERIFY(journal.waitFor([](const auto &e) { return hasEvent(e, "exit"); }));
        // Everything the panel sent is in the socket's queue before it exits.
        const QStringList inJournal = eventsOf(journal.entries());
        const QStringList inFile = record::events(record::read(recordPath()));
        const QStringList session{"start", "grab", "receive", "status",
                                  "send",  "send", "release", "exit"};
        QCOMPARE(inJournal, toJournal ? session : QStringList{});
        QCOMPARE(inFile, logFile ? session : QStringList{});
    }

    // Switching goes on without the journal; stderr says so once, and once
    // the journal is back its first entry says how many events it missed.
    void unreachableJournalLeavesAGap_data()
    {
        QTest::addColumn<bool>("staleSocket");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a socket nobody reads") << true << QStringLiteral("Connection refused");
        QTest::newRow("no socket") << false
                                   << QStringLiteral("/run/systemd/journal/socket: No such file "
                                                     "or directory");
    }

    void unreachableJournalLeavesAGap()
    {
        QFETCH(bool, staleSocket);
        QFETCH(QString, reason);
        QString why;
        if (staleSocket) {
            QVERIFY2(journal.listen(&why), qPrintable(why));
            journal.close();
        }
        Panel panel(newStderrPath(), {QStringLiteral("--log"), QStringLiteral("journal")});
        QCOMPARE(panel.answerReport(wire::reportOn), wire::followOn);
        QTRY_COMPARE(linesContaining(panel.stderrText(), journalTrouble), 1);
        QVERIFY2(panel.stderrText().contains(reason), qPrintable(panel.stderrText()));

        QVERIFY2(journal.listen(&why), qPrintable(why));
        QCOMPARE(panel.answerReport(wire::reportOff), wire::followOff);
        QVERIFY(journal.waitFor([](const auto &e) { return entriesOf(e, "send").size() >= 2; }));
        QVERIFY(panel.terminate());
        QVERIFY(journal.waitFor([](const auto &e) { return hasEvent(e, "exit"); }));

        // The first session's six events are either counted in the gap or,
        // sent after the journal came back, there themselves.
        const QList<JournalEntry> entries = journal.entries();
        const QRegularExpressionMatch gap = QRegularExpression(
                                                QStringLiteral(
                                                    R"(^gap (\d+) events not recorded \((.*)\)$)"))
                                                .match(entries.value(0).text("MESSAGE"));
        QVERIFY2(gap.hasMatch(), qPrintable(entries.value(0).text("MESSAGE")));
        QCOMPARE(gap.captured(2), reason);
        QCOMPARE(entries[0].text("RELAYPANEL_EVENT"), QStringLiteral("gap"));
        QCOMPARE(entries[0].value("PRIORITY"), QByteArray("4"));
        QCOMPARE(entries[0].text("RELAYPANEL_DEVICE"), panel.device.slavePath());
        const QStringList after = eventsOf(entries).mid(1);
        const qsizetype firstOfReportOff = after.lastIndexOf(QStringLiteral("receive"));
        QCOMPARE(gap.captured(1).toInt() + firstOfReportOff, 6);
        QCOMPARE(after.mid(firstOfReportOff),
                 (QStringList{"receive", "status", "send", "send", "release", "exit"}));
        QCOMPARE(linesContaining(panel.stderrText(), journalTrouble), 1);
    }

    // A journal that takes nothing (bound, never read) fills its socket after
    // a few entries, and libsystemd then blocks whoever sends. Switching,
    // the watchdog and the signals must not wait for it.
    void aJournalThatTakesNothingStopsNoSwitching()
    {
        QString why;
        QVERIFY2(journal.listen(&why, JournalListener::Reading::Never), qPrintable(why));
        NotifyListener manager;
        QVERIFY(manager.isValid());
        Panel panel(newStderrPath(), {QStringLiteral("--log"), QStringLiteral("journal")}, {},
                    manager.path());
        QVERIFY(!manager.waitFor("READY", "1", 20000).isEmpty());

        QByteArray wire;
        for (int report = 0; report < 40; ++report) {
            const bool on = report % 2 == 0;
            panel.device.write(on ? wire::reportOn : wire::reportOff);
            wire += panel.device.readAtLeast(12, 1000);
        }
        const QList<QByteArray> channel11 = wire::channel11.in(wire::commands(wire));
        QVERIFY2(channel11.count(wire::channel11.on) >= 15, wire.constData());
        QVERIFY2(channel11.count(wire::channel11.off) >= 15, wire.constData());

        const int pings = manager.count("WATCHDOG=1");
        QTRY_VERIFY_WITH_TIMEOUT(manager.count("WATCHDOG=1") >= pings + 2, 3000);

        // Enough events that the panel's own queue for the journal is full
        // too; then the journal reads again: its first entry counts them.
        for (int report = 0; report < 80; ++report) {
            panel.device.write(report % 2 == 0 ? wire::reportOn : wire::reportOff);
            panel.device.readAtLeast(12, 1000);
        }
        QVERIFY2(journal.listen(&why), qPrintable(why));
        QCOMPARE(panel.answerReport(wire::reportOn), wire::followOn);
        QVERIFY(journal.waitFor([](const auto &e) { return entriesOf(e, "send").size() >= 2; }));
        // The gap comes first, or right after the one entry the writer held
        // while the journal read nothing: that one was taken before those
        // the gap counts, and lands once the socket is read again.
        const QRegularExpression gap(QStringLiteral(R"(^gap [1-9]\d* events not recorded \(.+\)$)"));
        const QString first = journal.entries().value(0).text("MESSAGE");
        const QString second = journal.entries().value(1).text("MESSAGE");
        QVERIFY2(gap.match(first).hasMatch() || gap.match(second).hasMatch(),
                 qPrintable(first + QLatin1Char('|') + second));
        QVERIFY(panel.terminate());
        QCOMPARE(linesContaining(panel.stderrText(), journalTrouble), 1);
    }
};

QTEST_GUILESS_MAIN(TestRecordInJournal)
#include "tst_record_in_journal.moc"
