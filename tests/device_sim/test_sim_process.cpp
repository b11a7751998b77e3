#include "sim_process.h"
#include "vocabulary/wire.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The panel's end of the line.
class Port
{
public:
    explicit Port(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    ~Port() { close(); }
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    void write(const QByteArray &b) { QCOMPARE(::write(m_fd, b.constData(), size_t(b.size())), ssize_t(b.size())); }
    bool waitReadable(int timeoutMs = 5000)
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
    }
    QByteArray readOnce()
    {
        char buf[4096];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        return n > 0 ? QByteArray(buf, n) : QByteArray();
    }

private:
    int m_fd = -1;
};

const QString kStamp = QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");

} // namespace

class SimProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void setsUpTheLineAndLogsCommands()
    {
        SimProcess sim({"--period", "0"});
        const QString path = sim.portPath();
        QVERIFY(!path.isEmpty());
        Port port(path);
        QVERIFY(port.isOpen());

        termios t{};
        QCOMPARE(::tcgetattr(port.fd(), &t), 0);
        QCOMPARE(cfgetispeed(&t), speed_t(B9600));
        QCOMPARE(cfgetospeed(&t), speed_t(B9600));
        QCOMPARE(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8));
        QCOMPARE(t.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
        QCOMPARE(t.c_iflag & (IXON | IXOFF | ICRNL), tcflag_t(0));

        port.write("i01111i01101");
        port.write("i0");
        port.write("1110zz");
        port.write("i01100");
        QVERIFY(sim.waitForLine(kStamp + QRegularExpression::escape("i01100 ch10 OFF | ch10=OFF ch11=OFF ch12=OFF") + "$").hasMatch());

        const QStringList expected = {
            "i01111 ch11 ON  | ch10=OFF ch11=ON ch12=OFF",
            "i01101 ch10 ON  | ch10=ON ch11=ON ch12=OFF",
            "i01110 ch11 OFF | ch10=ON ch11=OFF ch12=OFF",
            "skipped 2 bytes \"zz\"",
            "i01100 ch10 OFF | ch10=OFF ch11=OFF ch12=OFF",
        };
        QStringList got;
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
        SimProcess sim({"--once", "on", "--delay", "0.05"});
        const QString path = sim.portPath();
        QVERIFY(!path.isEmpty());

        {
            // Closed unread: this copy is lost with the port, and sent again.
            Port first(path);
            QVERIFY(first.waitReadable());
            QCOMPARE(sim.process().state(), QProcess::Running);
        }
        // Reopened only after the device has dropped the old copy, or this
        // end could still read that copy and leave the new one waiting.
        QVERIFY(sim.waitForLine(kStamp + "the report was not read").hasMatch());
        Port port(path);
        QVERIFY(port.waitReadable());
        QCOMPARE(sim.process().state(), QProcess::Running);
        QCOMPARE(port.readOnce(), wire::reportOn);

        QVERIFY(sim.waitForExit());
        QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process().exitCode(), 0);
        QVERIFY(sim.waitForLine(kStamp + QRegularExpression::escape("report u01121 ch12 ON  | ch10=OFF ch11=OFF ch12=ON") + "$").hasMatch());
        QCOMPARE(port.readOnce(), QByteArray());
    }

    void linkFollowsThePortAndGoesAway()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath("device");
        QVERIFY(QFile::link("/nonexistent/old-port", link));

        SimProcess sim({"--period", "0", "--link", link});
        const QString path = sim.portPath();
        QVERIFY(!path.isEmpty());
        QCOMPARE(QFileInfo(link).symLinkTarget(), path);
        Port port(link);
        QVERIFY(port.isOpen());
        port.close();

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
        SimProcess sim({"--period", "0", "--stall", "0.3"});
        const QString path = sim.portPath();
        Port port(path);
        QVERIFY(port.isOpen());
        port.write(wire::channel11.on + wire::channel10.on + wire::channel11.off);
        QVERIFY(sim.waitForLine(kStamp + "reading the line again$").hasMatch());
        QVERIFY(sim.waitForLine(kStamp + wire::channel11.on + ' ').hasMatch());
        QVERIFY(sim.waitForLine(kStamp + wire::channel10.on + ' ').hasMatch());
        QVERIFY(sim.waitForLine(kStamp + wire::channel11.off + ' ').hasMatch());
    }

    void floodKeepsReportsWholeAndNoiseHarmless()
    {
        const int noise = 20000, every = 500, reports = noise / every;
        SimProcess sim({"--period", "0", "--delay", "0", "--flood", QString::number(noise), "--report-every",
                 QString::number(every)});
        Port port(sim.portPath());
        QVERIFY(port.isOpen());

        QByteArray got;
        const qsizetype total = noise + reports * wire::reportOn.size();
        QDeadlineTimer deadline(10000);
        while (got.size() < total && !deadline.hasExpired()) {
            if (port.waitReadable(int(qMax<qint64>(1, deadline.remainingTime()))))
                got += port.readOnce();
        }
        QCOMPARE(got.size(), total);
        QVERIFY(sim.waitForLine(kStamp + QStringLiteral("flood done: %1 bytes of noise, %2 reports").arg(noise).arg(reports)).hasMatch());

        static const QRegularExpression report(QRegularExpression::escape(QString::fromLatin1(wire::reportOn)) + '|'
                                               + QRegularExpression::escape(QString::fromLatin1(wire::reportOff)));
        QCOMPARE(got.count("\nu") + got.count("\ru"), qsizetype(reports));
        QCOMPARE(QString::fromLatin1(got).count(report), reports);
    }
};

QTEST_GUILESS_MAIN(SimProcessTest)
#include "test_sim_process.moc"
