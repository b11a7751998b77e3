/*
 * Runs the device simulator as a child process through SimProcess and talks to its pseudo-terminal
 * through PanelEnd, checking the line settings, the log of decoded commands, the --once report
 * handshake, the --link symlink, --stall and --flood. Each test starts its own SimProcess from
 * command-line options and first checks that it announced a port path. It then acts on the port
 * and matches the simulator's log by regular expressions that begin with kStamp. waitForLine
 * blocks until a line matches, while lines() gives every line logged so far.
 */
#include "panel_end.h"
#include "sim_process.h"
#include "vocabulary/wire.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <termios.h>

using wire::channel10;
using wire::channel11;

namespace {

// The HH:MM:SS.mmm timestamp and the space that start each log line. That prefix is always 13
// characters, as in "12:34:56.789 ", which is why the collecting loop keeps l.mid(13).
const QString kStamp = QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");

} // namespace

class SimProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void setsUpTheLineAndLogsCommands()
    {
        // With --period 0 the expected log below has ch12 OFF throughout.
        SimProcess sim({"--period", "0"});
        QVERIFY(!sim.portPath().isEmpty());
        PanelEnd port(sim.portPath());
        QVERIFY(port.isOpen());

        // Reads back the settings through this end of the pseudo-terminal: 9600 baud both ways,
        // raw input with no line editing, echo or signal keys, and no flow control or CR-to-NL
        // translation.
        termios t{};
        QCOMPARE(::tcgetattr(port.fd(), &t), 0);
        QCOMPARE(cfgetispeed(&t), speed_t(B9600));
        QCOMPARE(cfgetospeed(&t), speed_t(B9600));
        // The masked bits must be exactly CS8: eight data bits, no parity, one stop bit, no
        // RTS/CTS.
        QCOMPARE(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8));
        QCOMPARE(t.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
        QCOMPARE(t.c_iflag & (IXON | IXOFF | ICRNL), tcflag_t(0));

        // Two at once, one split across writes with noise after it, one alone.
        QVERIFY(port.write(channel11.on + channel10.on));
        // channel11.off is cut after two bytes, so the decoder has to join the pieces. The
        // trailing "zz" is no command and must be logged as two skipped bytes.
        QVERIFY(port.write(channel11.off.left(2)));
        QVERIFY(port.write(channel11.off.mid(2) + "zz"));
        QVERIFY(port.write(channel10.off));
        // Builds an expected log line without its stamp: the raw command, a space, then the
        // simulator's reading of it.
        const auto line = [](const QByteArray &command, const char *decoded) {
            return QString::fromLatin1(command + ' ' + decoded);
        };
        // The test waits for the last command's line before collecting, so the earlier ones are
        // expected to be in lines() by then.
        const QString last = line(channel10.off, "ch10 OFF | ch10=OFF ch11=OFF ch12=OFF");
        QVERIFY(sim.waitForLine(kStamp + QRegularExpression::escape(last) + "$").hasMatch());

        // "ON" is padded with two spaces so the "|" lines up with "OFF". The states accumulate
        // command by command from all OFF.
        const QStringList expected = {
            line(channel11.on, "ch11 ON  | ch10=OFF ch11=ON ch12=OFF"),
            line(channel10.on, "ch10 ON  | ch10=ON ch11=ON ch12=OFF"),
            line(channel11.off, "ch11 OFF | ch10=ON ch11=OFF ch12=OFF"),
            "skipped 2 bytes \"zz\"",
            last,
        };
        QStringList got;
        // Keeps only stamped lines, drops the "port opened" one, and strips the 13-character
        // stamp.
        for (const QString &l : sim.lines()) {
            if (QRegularExpression(kStamp).match(l).hasMatch() && !l.endsWith("port opened"))
                got << l.mid(13);
        }
        QCOMPARE(got, expected);
    }

    // The report goes out only once the panel has the port, in one piece,
    // and the program waits for the panel to take it before leaving.
    void onceWaitsForThePanelToReadTheReport()
    {
        // In --once mode the simulator sends a single ON report 0.05 s after the panel opens the
        // port.
        SimProcess sim({"--once", "on", "--delay", "0.05"});
        QVERIFY(!sim.portPath().isEmpty());

        {
            // Closed unread: this copy is lost with the port, and sent again.
            PanelEnd first(sim.portPath());
            // The report became readable, yet the process is still running: sending alone must not
            // end it.
            QVERIFY(first.waitReadable());
            QCOMPARE(sim.process().state(), QProcess::Running);
        }
        // Reopened only after the device has dropped the old copy, or this
        // end could still read that copy and leave the new one waiting.
        QVERIFY(sim.waitForLine(kStamp + "the report was not read").hasMatch());
        PanelEnd port(sim.portPath());
        QVERIFY(port.waitReadable());
        QCOMPARE(sim.process().state(), QProcess::Running);
        // readOnce must return the whole report in one read.
        QCOMPARE(port.readOnce(), wire::reportOn);

        // Only after the report was read does the program exit, and it does so normally with code
        // 0.
        QVERIFY(sim.waitForExit());
        QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process().exitCode(), 0);
        QVERIFY(
            sim.waitForLine(kStamp
                            + QRegularExpression::escape("report " + wire::channel12OnLine
                                                         + " ch12 ON  | ch10=OFF ch11=OFF ch12=ON")
                            + "$")
                .hasMatch());
        // After the one report nothing more arrives.
        QCOMPARE(port.readOnce(), QByteArray());
    }

    void linkFollowsThePortAndGoesAway()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath("device");
        // The link starts out dangling, to a path that does not exist, so the simulator must
        // replace an existing symlink.
        QVERIFY(QFile::link("/nonexistent/old-port", link));

        SimProcess sim({"--period", "0", "--link", link});
        QVERIFY(!sim.portPath().isEmpty());
        // The link must point at the port the simulator created.
        QCOMPARE(QFileInfo(link).symLinkTarget(), sim.portPath());
        PanelEnd port(link);
        QVERIFY(port.isOpen());
        port.close();

        // On terminate() the simulator must still exit normally with code 0 and remove the link.
        // The test checks isSymLink too, because exists() follows the link and is false for a
        // dangling one.
        sim.process().terminate();
        QVERIFY(sim.waitForExit());
        QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process().exitCode(), 0);
        QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
    }

    void refusesToReplaceAFileWithTheLink()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("device");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
        f.close();

        // A regular file at the link path must make the simulator refuse with exit code 1 and "not
        // a symlink" on stderr, leaving the file's content as it was.
        SimProcess sim({"--link", path});
        QVERIFY(sim.waitForExit());
        QCOMPARE(sim.process().exitCode(), 1);
        QVERIFY(sim.process().readAllStandardError().contains("not a symlink"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
    }

    // Commands sent while the device does not read wait in the line and are
    // all decoded, in order, once it reads again.
    void stallHoldsCommandsBack()
    {
        // --stall 0.3 keeps the device from reading for 0.3 s after the port is first opened.
        SimProcess sim({"--period", "0", "--stall", "0.3"});
        PanelEnd port(sim.portPath());
        QVERIFY(port.isOpen());
        // All three commands go out in one write while the device is not reading.
        QVERIFY(port.write(channel11.on + channel10.on + channel11.off));
        // The three decoded lines are awaited in send order after the device reads again.
        QVERIFY(sim.waitForLine(kStamp + "reading the line again$").hasMatch());
        QVERIFY(sim.waitForLine(kStamp + channel11.on + ' ').hasMatch());
        QVERIFY(sim.waitForLine(kStamp + channel10.on + ' ').hasMatch());
        QVERIFY(sim.waitForLine(kStamp + channel11.off + ' ').hasMatch());
    }

    void floodKeepsReportsWholeAndNoiseHarmless()
    {
        // 20000 noise bytes with a report every 500 gives 20000 / 500 = 40 reports.
        const int noise = 20000, every = 500, reports = noise / every;
        SimProcess sim({"--period", "0", "--delay", "0", "--flood", QString::number(noise),
                        "--report-every", QString::number(every)});
        PanelEnd port(sim.portPath());
        QVERIFY(port.isOpen());

        // Expects the noise plus 40 whole reports. take gathers up to that many bytes within 10000
        // ms.
        const qsizetype total = noise + reports * wire::reportOn.size();
        const QByteArray got = port.take(total, 10000);
        QCOMPARE(got.size(), total);
        QVERIFY(sim.waitForLine(kStamp
                                + QStringLiteral("flood done: %1 bytes of noise, %2 reports")
                                      .arg(noise)
                                      .arg(reports))
                    .hasMatch());

        // Matches either report exactly.
        static const QRegularExpression report(
            QRegularExpression::escape(QString::fromLatin1(wire::reportOn)) + '|'
            + QRegularExpression::escape(QString::fromLatin1(wire::reportOff)));
        // The newline-or-return followed by "u" sequences must appear exactly once per report, so
        // the noise never forms one.
        QCOMPARE(got.count("\nu") + got.count("\ru"), qsizetype(reports));
        // Each report must also arrive whole, with 40 exact matches in all.
        QCOMPARE(QString::fromLatin1(got).count(report), reports);
    }
};

QTEST_GUILESS_MAIN(SimProcessTest)
#include "test_sim_process.moc"
