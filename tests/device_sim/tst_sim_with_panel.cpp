// The simulated device and the panel, each as the other's counterpart.
#include "form_fixture.h"
#include "sim_process.h"
#include "vocabulary/form1.h"
#include "vocabulary/log_lines.h"
#include "vocabulary/wire.h"

using wire::channel10;
using wire::channel11;

namespace {
// The simulator's log line for a command it decoded: the channel it names,
// what it does, and then channels 10 and 11 as they stand after it.
QString decoded(const QByteArray &command, const char *channel, const char *turns, const char *ch10,
                const char *ch11)
{
    return QStringLiteral(
               "^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} %1 ch%2 %3 +\\| ch10=%4 ch11=%5 ch12=(ON|OFF)$")
        .arg(QString::fromLatin1(command), channel, turns, ch10, ch11);
}
} // namespace

class TestSimWithPanel : public QObject
{
    Q_OBJECT
private slots:
    void decodesWhatTheDriverSends()
    {
        SimProcess sim({"--period", "0"});
        QVERIFY(!sim.portPath().isEmpty());
        TCommPortDriver driver;
        driver.SetPortName(sim.portPath());
        QVERIFY(driver.Connect());
        QVERIFY(sim.waitForLine("port opened").hasMatch());

        // One at a time, then back to back, then one split across writes.
        QVERIFY(driver.SendString(channel11.on));
        QVERIFY(sim.waitForLine(decoded(channel11.on, "11", "ON", "OFF", "ON")).hasMatch());
        QVERIFY(driver.SendString(channel10.on));
        QVERIFY(driver.SendString(channel11.off));
        QVERIFY(sim.waitForLine(decoded(channel10.on, "10", "ON", "ON", "ON")).hasMatch());
        QVERIFY(sim.waitForLine(decoded(channel11.off, "11", "OFF", "ON", "OFF")).hasMatch());
        QVERIFY(driver.SendString(channel10.off.left(3)));
        QTest::qWait(100);
        QVERIFY(driver.SendString(channel10.off.mid(3)));
        QVERIFY(sim.waitForLine(decoded(channel10.off, "10", "OFF", "OFF", "OFF")).hasMatch());
        QVERIFY(sim.lines().filter("skipped").isEmpty());
    }

    void panelFollowsTheSimulatedReports()
    {
        SimProcess sim({"--period", "0.3"});
        QVERIFY(!sim.portPath().isEmpty());
        FormUnderTest f(sim.portPath());
        QCOMPARE(f->Memo1->Line(0), logLine::grabbed);

        // Channel 12 toggles on every period; the panel follows each report.
        QTRY_COMPARE_WITH_TIMEOUT(f->Memo2->Color(), form1::statusOnColour, 5000);
        QCOMPARE(f->Edit1->Text(), form1::statusOnText);
        QVERIFY(sim.waitForLine(decoded(channel11.on, "11", "ON", "OFF", "ON")).hasMatch());
        QVERIFY(sim.waitForLine(decoded(channel10.off, "10", "OFF", "OFF", "ON")).hasMatch());
        QTRY_COMPARE_WITH_TIMEOUT(f->Memo2->Color(), form1::statusOffColour, 5000);
        QCOMPARE(f->Edit1->Text(), form1::statusOffText);
        QVERIFY(sim.waitForLine(decoded(channel11.off, "11", "OFF", "OFF", "OFF")).hasMatch());
        QVERIFY(sim.waitForLine(decoded(channel10.on, "10", "ON", "ON", "OFF")).hasMatch());
        QVERIFY(f.errors.isEmpty());
    }
};

QTEST_MAIN(TestSimWithPanel)
#include "tst_sim_with_panel.moc"
