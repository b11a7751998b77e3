// The simulated device and the panel, each as the other's counterpart.
#include "form_fixture.h"
#include "sim_process.h"

namespace {
const QString commandLine = QStringLiteral(
    "^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} %1 ch%2 %3 +\\| ch10=%4 ch11=%5 ch12=(ON|OFF)$");
} // namespace

class TestSimWithPanel : public QObject
{
    Q_OBJECT
private slots:
    void decodesWhatTheDriverSends()
    {
        SimProcess sim({"--period", "0"});
        const QString path = sim.portPath();
        QVERIFY(!path.isEmpty());
        TCommPortDriver driver;
        driver.SetPortName(path);
        QVERIFY(driver.Connect());
        QVERIFY(sim.waitForLine("port opened").hasMatch());

        // One at a time, then back to back, then one split across writes.
        QVERIFY(driver.SendString("i01111"));
        QVERIFY(sim.waitForLine(commandLine.arg("i01111", "11", "ON", "OFF", "ON")).hasMatch());
        QVERIFY(driver.SendString("i01101"));
        QVERIFY(driver.SendString("i01110"));
        QVERIFY(sim.waitForLine(commandLine.arg("i01101", "10", "ON", "ON", "ON")).hasMatch());
        QVERIFY(sim.waitForLine(commandLine.arg("i01110", "11", "OFF", "ON", "OFF")).hasMatch());
        QVERIFY(driver.SendString("i01"));
        QTest::qWait(100);
        QVERIFY(driver.SendString("100"));
        QVERIFY(sim.waitForLine(commandLine.arg("i01100", "10", "OFF", "OFF", "OFF")).hasMatch());
        QVERIFY(sim.lines().filter("skipped").isEmpty());
    }

    void panelFollowsTheSimulatedReports()
    {
        SimProcess sim({"--period", "0.3"});
        const QString path = sim.portPath();
        QVERIFY(!path.isEmpty());
        FormUnderTest f(path);
        QCOMPARE(f->Memo1->Line(0), QString::fromUtf8("Порт Загрёб"));

        // Channel 12 toggles on every period; the panel follows each report.
        QTRY_COMPARE_WITH_TIMEOUT(f->Memo2->Color(), TColor(clGreen), 5000);
        QCOMPARE(f->Edit1->Text(), QString::fromUtf8("12 ВКлюЧЕно"));
        QVERIFY(sim.waitForLine(commandLine.arg("i01111", "11", "ON", "OFF", "ON")).hasMatch());
        QVERIFY(sim.waitForLine(commandLine.arg("i01100", "10", "OFF", "OFF", "ON")).hasMatch());
        QTRY_COMPARE_WITH_TIMEOUT(f->Memo2->Color(), TColor(clRed), 5000);
        QCOMPARE(f->Edit1->Text(), QString::fromUtf8("12 ВЫКЛ"));
        QVERIFY(sim.waitForLine(commandLine.arg("i01110", "11", "OFF", "OFF", "OFF")).hasMatch());
        QVERIFY(sim.waitForLine(commandLine.arg("i01101", "10", "ON", "ON", "OFF")).hasMatch());
        QVERIFY(f.errors.isEmpty());
    }
};

QTEST_MAIN(TestSimWithPanel)
#include "tst_sim_with_panel.moc"
