// The switching record of the built panel under Xvfb: what an operator does
// and what the device reports, each command with its cause, and the record
// kept through a kill, a full disk, a rotation, a shared file and the
// signals that end a session.
#include "panel_session.h"
#include "small_tmpfs.h"
#include "vocabulary/record_lines.h"
#include "vocabulary/wire.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using wire::channel10;
using wire::channel11;

namespace {

bool canOpen(const QString &path)
{
    QSerialPort other(path);
    const bool opened = other.open(QIODevice::ReadWrite);
    other.close();
    return opened;
}

// "send i01111 (button "вкл")" as the record's detail.
QString sendDetail(const QByteArray &command, const QString &cause)
{
    return QString::fromLatin1(command) + QStringLiteral(" (") + cause + QLatin1Char(')');
}

QString button(const char *caption)
{
    return QStringLiteral("button \"%1\"").arg(QString::fromUtf8(caption));
}

QString follows(const char *status)
{
    return QStringLiteral("follows \"%1\"").arg(QString::fromUtf8(status));
}

// "11: 40 commands, last i01110" for what one timer got to the device.
QString blinkTally(int channel, const QList<QByteArray> &commands)
{
    QString s = QStringLiteral("%1: %2 commands").arg(channel).arg(commands.size());
    if (!commands.isEmpty())
        s += QStringLiteral(", last ") + QString::fromLatin1(commands.constLast());
    return s;
}

int linesContaining(const QByteArray &output, const QByteArray &part)
{
    int n = 0;
    for (const QByteArray &line : output.split('\n'))
        n += line.contains(part) ? 1 : 0;
    return n;
}

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 300 bytes from the device, its number first and then bytes from 0x80 up:
// a line of about 1 KB in the record.
QByteArray deviceChunk(int number)
{
    QByteArray chunk = '#' + QByteArray::number(number).rightJustified(3, '0') + ' ';
    while (chunk.size() < 300)
        chunk += char(0x80 + chunk.size() % 0x80);
    return chunk;
}

// A receive line's detail for such a chunk: its first 256 bytes quoted,
// letters as they are and the rest as \xNN, then how long it was.
QString receiveDetail(const QByteArray &chunk)
{
    QString quoted = QStringLiteral("\"");
    for (const char c : chunk.left(256)) {
        const auto b = static_cast<unsigned char>(c);
        quoted += b < 0x80 ? QString(QLatin1Char(c)) : QStringLiteral("\\x%1").arg(b, 2, 16);
    }
    return quoted + QStringLiteral("\" … (%1 bytes)").arg(chunk.size());
}

// N of a line "gap N events not recorded (No space left on device)"; -1 for
// any other line.
qint64 gapCount(const record::Line &line)
{
    static const QRegularExpression counted(
        QStringLiteral(R"(^([1-9][0-9]*) events not recorded \(No space left on device\)$)"));
    const QRegularExpressionMatch m = counted.match(line.detail);
    return line.event == QStringLiteral("gap") && m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

class tst_e2e_record : public QObject
{
    Q_OBJECT

    VirtualScreen screen;
    QTemporaryDir dir;
    std::vector<std::unique_ptr<PanelSession>> panels;

    QString recordPath() const { return dir.filePath(QStringLiteral("record.log")); }

    PanelSession &newPanel(const QStringList &arguments)
    {
        panels.push_back(std::make_unique<PanelSession>(screen, RELAYPANEL_EXECUTABLE));
        panels.back()->setArguments(arguments);
        return *panels.back();
    }

    // A panel that records into path, its window up.
    PanelSession *recordingPanel(const QString &path)
    {
        PanelSession &panel = newPanel({QStringLiteral("--log"), path});
        if (!panel.launch()) {
            qWarning("%s", qPrintable(panel.error()));
            return nullptr;
        }
        return &panel;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QString why;
        QVERIFY2(screen.start(&why), qPrintable(why));
    }

    void cleanup()
    {
        for (auto &panel : panels)
            if (QTest::currentTestFailed())
                panel->reportFailure();
        panels.clear();
        QFile::remove(recordPath());
    }

    void cleanupTestCase() { screen.stop(); }

    void scriptedSessionIsRecordedInOrder()
    {
        PanelSession *panel = recordingPanel(recordPath());
        QVERIFY(panel);
        PtyDevice &device = panel->device();
        QList<QByteArray> received; // every command but the blink ticks

        for (const char *b : {"Button2", "Button3", "Button4", "Button5"})
            VERIFY_PANEL(panel, click(QLatin1String(b)));
        received << wire::commands(device.readAtLeast(24));

        VERIFY_PANEL(panel, typeInto(QStringLiteral("Edit2"), QStringLiteral("5")));
        VERIFY_PANEL(panel, typeInto(QStringLiteral("Edit3"), QStringLiteral("7")));
        VERIFY_PANEL(panel, typeInto(QStringLiteral("Edit3"), QStringLiteral("x")));
        VERIFY_PANEL(panel, dismissErrorBox());

        VERIFY_PANEL(panel, click(QStringLiteral("Button6")));
        QByteArray blinking = device.readAtLeast(6 * 8);
        VERIFY_PANEL(panel, click(QStringLiteral("Button7")));
        blinking += device.readUntilQuiet(300);
        const QList<QByteArray> ticks = wire::commands(blinking);
        QVERIFY(!ticks.isEmpty());

        device.write(wire::reportOn);
        received << wire::commands(device.readAtLeast(12));
        device.write(wire::reportOff);
        received << wire::commands(device.readAtLeast(12));
        VERIFY_PANEL(panel, typeInto(QStringLiteral("Edit1"), QStringLiteral("z")));
        received << wire::commands(device.readAtLeast(12));

        VERIFY_PANEL(panel, click(QStringLiteral("Button1")));
        QTRY_VERIFY_WITH_TIMEOUT(canOpen(device.slavePath()), 5000);
        VERIFY_PANEL(panel, closeWindow());
        VERIFY_PANEL(panel, waitForExit());

        const QList<record::Line> lines = record::read(recordPath());
        const QStringList expectedEvents{
            "start",    "grab",  "send",  "send",    "send",   "send", "interval", "interval",
            "interval", "blink", "blink", "receive", "status", "send", "send",     "receive",
            "status",   "send",  "send",  "status",  "send",   "send", "release",  "exit"};
        QCOMPARE(record::events(lines), expectedEvents);
        for (qsizetype i = 1; i < lines.size(); ++i)
            QVERIFY2(lines[i - 1].time <= lines[i].time, qPrintable(lines[i].detail));

        const QString slave = device.slavePath();
        QVERIFY(lines[0].detail.startsWith(QStringLiteral("relaypanel ")));
        QVERIFY(lines[0].detail.contains(QStringLiteral(" pid ")));
        QCOMPARE(lines[1].detail, slave);
        QCOMPARE(record::of(lines, QStringLiteral("interval")),
                 (QStringList{"11: 50 ms", "10: 70 ms",
                              "10: rejected \"x\": 'x' is not a valid integer value."}));
        QCOMPARE(record::of(lines, QStringLiteral("status")),
                 (QStringList{QString::fromUtf8("\"12 ВКлюЧЕно\" from a report"),
                              QString::fromUtf8("\"12 ВЫКЛ\" from a report"), "\"z\" typed"}));
        QCOMPARE(record::of(lines, QStringLiteral("receive")),
                 (QStringList{"\"K12\\r\\nu01121\\r\\n\"", "\"K12\\r\\nu01120\\r\\n\""}));

        // Every command the device got, once, with its cause; the ticks only
        // in the blink lines.
        const QStringList sends{
            sendDetail(channel11.on, button("вкл")),
            sendDetail(channel10.on, button("ON")),
            sendDetail(channel11.off, button("Выкл")),
            sendDetail(channel10.off, button("Off")),
            sendDetail(channel11.on, follows("12 ВКлюЧЕно")),
            sendDetail(channel10.off, follows("12 ВКлюЧЕно")),
            sendDetail(channel11.off, follows("12 ВЫКЛ")),
            sendDetail(channel10.on, follows("12 ВЫКЛ")),
            sendDetail(channel11.on, follows("z")),
            sendDetail(channel10.off, follows("z")),
        };
        QCOMPARE(record::of(lines, QStringLiteral("send")), sends);
        QStringList sentBytes;
        for (const QString &s : sends)
            sentBytes << s.left(6);
        QStringList receivedBytes;
        for (const QByteArray &c : received)
            receivedBytes << QString::fromLatin1(c);
        QCOMPARE(receivedBytes, sentBytes);

        QCOMPARE(record::of(lines, QStringLiteral("blink")),
                 (QStringList{QStringLiteral("start 11: 50 ms; 10: 70 ms"),
                              QStringLiteral("stop ") + blinkTally(11, channel11.in(ticks))
                                  + QStringLiteral("; ") + blinkTally(10, channel10.in(ticks))}));
        QCOMPARE(record::of(lines, QStringLiteral("release")), QStringList{slave});
        QCOMPARE(record::of(lines, QStringLiteral("exit")), QStringList{"window closed"});
    }

    void killedPanelKeepsItsLastClick()
    {
        PanelSession *panel = recordingPanel(recordPath());
        QVERIFY(panel);
        VERIFY_PANEL(panel, click(QStringLiteral("Button2")));
        QCOMPARE(panel->device().readAtLeast(6), channel11.on);
        ::kill(pid_t(panel->pid()), SIGKILL);
        VERIFY_PANEL(panel, waitForExit());
        const QList<record::Line> lines = record::read(recordPath());
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.constLast().event, QStringLiteral("send"));
        QCOMPARE(lines.constLast().detail, sendDetail(channel11.on, button("вкл")));
    }

    // A record on a small tmpfs that is full twice: when the panel starts,
    // with the record's page full to its last byte, and then while the
    // device sends 300-byte chunks, in the middle of a line; two clicks come
    // while it is full. Switching goes on, the cut line is finished first
    // and every line of the record parses.
    void fullDiskLeavesAGapAndSwitchingGoesOn()
    {
        SmallTmpfs disk;
        QString why;
        if (!disk.mount(dir.filePath(QStringLiteral("small")), 64, &why))
            QSKIP(qPrintable(why));
        const auto endPanels = qScopeGuard([&] { panels.clear(); });
        const QString path = disk.filePath(QStringLiteral("record.log"));
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        const QByteArray line = "2026-12-16T03:12:07.215+01:00 release /dev/ttyUSB0\n";
        QByteArray page = line.repeated(SmallTmpfs::pageBytes / line.size());
        page.chop(1);
        page += QByteArray(SmallTmpfs::pageBytes - page.size() - 1, ' ') + '\n';
        QCOMPARE(earlier.write(page), SmallTmpfs::pageBytes);
        earlier.close();
        QVERIFY(disk.fill() > 0);

        PanelSession *panel = recordingPanel(path);
        QVERIFY(panel);
        PtyDevice &device = panel->device();
        const auto refusals = [&] {
            return linesContaining(panel->output(), "cannot write to the record");
        };
        VERIFY_PANEL(panel, click(QStringLiteral("Button2")));
        // The device got every command, recorded or not.
        QVERIFY(wire::commands(device.readUntilQuiet(300)).endsWith(channel11.on));
        QTRY_COMPARE_WITH_TIMEOUT(refusals(), 1, 5000);

        // A page back: the chunks' lines fill it until the disk cuts one.
        // Each line goes in, whole or in part, before the next chunk is sent.
        disk.release(1);
        QList<QByteArray> chunks;
        QByteArray cut;
        while (cut.endsWith('\n') || cut.isEmpty()) {
            QVERIFY2(chunks.size() < 20, "the disk cut no line");
            const qint64 before = QFileInfo(path).size();
            chunks << deviceChunk(int(chunks.size()));
            device.write(chunks.constLast());
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > before, 5000);
            cut = fileContents(path);
        }
        QTRY_COMPARE_WITH_TIMEOUT(refusals(), 2, 5000);
        for (int i = 0; i < 2; ++i) {
            device.write(deviceChunk(int(chunks.size()) + i));
            QTRY_COMPARE_WITH_TIMEOUT(device.pendingTowardProgram(), 0, 5000);
        }
        VERIFY_PANEL(panel, click(QStringLiteral("Button5")));
        VERIFY_PANEL(panel, click(QStringLiteral("Button3")));
        QCOMPARE(wire::commands(device.readAtLeast(12)),
                 (QList<QByteArray>{channel10.off, channel10.on}));
        QCOMPARE(fileContents(path), cut);

        disk.releaseAll();
        VERIFY_PANEL(panel, click(QStringLiteral("Button4")));
        QCOMPARE(device.readAtLeast(6), channel11.off);
        const QString lastSend = sendDetail(channel11.off, button("Выкл"));
        QTRY_VERIFY_WITH_TIMEOUT(record::read(path).constLast().detail == lastSend, 5000);
        QCOMPARE(refusals(), 2);

        const QList<record::Line> lines = record::read(path);
        for (const record::Line &l : lines)
            QVERIFY2(l.event != QStringLiteral("<unparsed>"), qPrintable(l.detail));
        // Each chunk until the cut has its line, whole; the one the disk cut
        // is followed by the gap, and the gap by the next event.
        QStringList expected;
        for (const QByteArray &chunk : chunks)
            expected << receiveDetail(chunk);
        QCOMPARE(record::of(lines, QStringLiteral("receive")), expected);
        const qsizetype cutLine = lines.size() - 3;
        QCOMPARE(lines[cutLine].event, QStringLiteral("receive"));
        QCOMPARE(lines[cutLine].detail, expected.constLast());
        QVERIFY(gapCount(lines[cutLine + 1]) >= 3);
        QCOMPARE(lines[cutLine + 2].event, QStringLiteral("send"));
        // The first gap, for the start, the grab and the click, came before
        // the first chunk's line, on a line of its own after the page.
        const qsizetype firstGap = page.count('\n');
        QVERIFY(gapCount(lines[firstGap]) >= 3);
        QCOMPARE(lines[firstGap + 1].detail, expected.constFirst());
    }

    void unopenableRecordKeepsThePanelShut()
    {
        const QString path = dir.filePath(QStringLiteral("no-such-folder/record.log"));
        PanelSession &panel = newPanel({QStringLiteral("--log"), path});
        VERIFY_PANEL((&panel), start());
        const std::optional<QString> box = panel.waitForErrorBox();
        QVERIFY2(box, qPrintable(panel.error()));
        QVERIFY(!panel.holds(panel.device().slavePath()));
        QVERIFY(canOpen(panel.device().slavePath()));
        VERIFY_PANEL((&panel), dismissErrorBox());
        VERIFY_PANEL((&panel), waitForExit());
        QCOMPARE(panel.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(panel.process().exitCode(), 1);
        const QByteArray output = panel.output();
        QVERIFY2(output.contains(path.toUtf8()) && output.contains("No such file or directory"),
                 output);
        QVERIFY(!QFileInfo::exists(path));
    }

    void movedRecordIsReopenedAtItsPath()
    {
        PanelSession *panel = recordingPanel(recordPath());
        QVERIFY(panel);
        VERIFY_PANEL(panel, click(QStringLiteral("Button2")));
        QVERIFY(!panel->device().readAtLeast(6).isEmpty());
        const QString rotated = recordPath() + QStringLiteral(".1");
        QVERIFY(QFile::rename(recordPath(), rotated));
        VERIFY_PANEL(panel, click(QStringLiteral("Button4")));
        QVERIFY(!panel->device().readAtLeast(6).isEmpty());

        const QList<record::Line> old = record::read(rotated);
        QCOMPARE(record::events(old), (QStringList{"start", "grab", "send"}));
        const QList<record::Line> fresh = record::read(recordPath());
        QCOMPARE(record::events(fresh), QStringList{"send"});
        QCOMPARE(fresh[0].detail, sendDetail(channel11.off, button("Выкл")));
        QFile::remove(rotated);
    }

    void twoPanelsShareOneRecordLineByLine()
    {
        PanelSession *first = recordingPanel(recordPath());
        PanelSession *second = recordingPanel(recordPath());
        QVERIFY(first && second);
        // Both devices report at once, over and over.
        for (int i = 0; i < 50; ++i) {
            first->device().write(i % 2 ? wire::reportOff : wire::reportOn);
            second->device().write(i % 2 ? wire::reportOff : wire::reportOn);
            first->device().readAtLeast(12);
            second->device().readAtLeast(12);
        }
        const QList<record::Line> lines = record::read(recordPath());
        QVERIFY(lines.size() >= 2 * (2 + 50 * 4));
        for (const record::Line &l : lines)
            QVERIFY2(l.event != QStringLiteral("<unparsed>"), qPrintable(l.detail));
    }

    void signalClosesThePanel_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
        QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP";
    }
    void signalClosesThePanel()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, name);
        PanelSession *panel = recordingPanel(recordPath());
        QVERIFY(panel);
        const QString slave = panel->device().slavePath();
        QVERIFY(!canOpen(slave));
        ::kill(pid_t(panel->pid()), signalNumber);
        VERIFY_PANEL(panel, waitForExit());
        QCOMPARE(panel->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(panel->process().exitCode(), 0);
        QVERIFY(canOpen(slave));
        QVERIFY(!QFileInfo::exists(panel->device().lockFilePath()));
        const QList<record::Line> lines = record::read(recordPath());
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.constLast().event, QStringLiteral("exit"));
        QCOMPARE(lines.constLast().detail, name);
    }
};

QTEST_GUILESS_MAIN(tst_e2e_record)
#include "tst_record.moc"
