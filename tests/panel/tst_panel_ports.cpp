// Grabbing, releasing and closing the port, and the log lines that say so:
// the panel with no window, on QCoreApplication, a pseudo-terminal as the
// device.
#include "panel_fixture.h"
#include "vocabulary/log_lines.h"
#include "vocabulary/wire.h"

#include <QTest>

using logLine::grabbed;
using logLine::refused;
using logLine::released;

namespace {

// The device is free again when another component can open it.
bool deviceIsFree(const PtyDevice &device)
{
    TCommPortDriver probe;
    probe.SetPortName(device.slavePath());
    return probe.Connect();
}

} // namespace

class TestPanelPorts : public QObject
{
    Q_OBJECT
private slots:
    void componentsAtStart()
    {
        // Nothing here may need a window system.
        QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));

        PanelUnderTest p;
        // The interval fields' text is "1" while the timers keep 1000 ms:
        // nothing was typed yet.
        for (TTimer *t : {p->Timer1, p->Timer2}) {
            QVERIFY(!t->Enabled());
            QCOMPARE(t->Interval(), 1000u);
        }
        QCOMPARE(p->intervalText(11), QStringLiteral("1"));
        QCOMPARE(p->intervalText(10), QStringLiteral("1"));
        QCOMPARE(p->Timer1Phase, 0);
        QCOMPARE(p->Timer2Phase, 0);
        QCOMPARE(p->LastStatus, 0);
        QCOMPARE(p->CommPortDriver1->Port(), TCommPortDriver::pnCustom);
        QCOMPARE(p->CommPortDriver1->BaudRate(), TCommPortDriver::brCustom);
        QCOMPARE(p->CommPortDriver1->BaudRateValue(), 9600u);
        QVERIFY(p.errors().isEmpty());
    }

    void logAtStart()
    {
        {
            PanelUnderTest p;
            QCOMPARE(p->log(), QStringList{grabbed});
            QVERIFY(p->CommPortDriver1->Connected());
        }
        {
            PanelUnderTest p(PanelUnderTest::WithoutDevice);
            QCOMPARE(p->log(), QStringList{refused});
            QVERIFY(!p->CommPortDriver1->Connected());
            // The panel works: a command sends nothing and shows no error.
            p.command(11, true);
            QVERIFY(p.errors().isEmpty());
            QCOMPARE(p->log().size(), 1);
        }
    }

    void releaseAndGrab()
    {
        PanelUnderTest p;
        QVERIFY(!deviceIsFree(*p.device));
        p.handle([&] { p->release(); });
        QCOMPARE(p->log().value(1), released);
        QVERIFY(deviceIsFree(*p.device));
        p.handle([&] { p->release(); });
        QCOMPARE(p->log().value(2), released);
        p.handle([&] { p->grab(); });
        QCOMPARE(p->log().value(3), grabbed);
        QVERIFY(p->CommPortDriver1->Connected());
        QVERIFY(!deviceIsFree(*p.device));
    }

    // A device that goes away under the open port: said once in the log;
    // the operator grabs again.
    void lossIsLoggedOnce()
    {
        PanelUnderTest p;
        p.device->hangUp();
        QTRY_VERIFY(!p->portOpen());
        QTest::qWait(200);
        QCOMPARE(p->log(), QStringList({grabbed, logLine::lost}));
        QVERIFY(p.errors().isEmpty());
    }

    void grabAfterTheDeviceAppears()
    {
        PanelUnderTest p(PanelUnderTest::WithoutDevice);
        PtyDevice device;
        qputenv("RELAYPANEL_COM3", device.slavePath().toLocal8Bit());
        p.handle([&] { p->grab(); });
        QCOMPARE(p->log().value(1), grabbed);
        p.command(11, true);
        QCOMPARE(device.readAtLeast(6), wire::channel11.on);
    }

    void closingStopsTimersAndClosesThePort()
    {
        PanelUnderTest p;
        p.handle([&] { p->setIntervalText(11, QStringLiteral("2")); });
        p.handle([&] { p->setIntervalText(10, QStringLiteral("2")); });
        p.handle([&] { p->setBlinking(true); });
        QVERIFY(!p.device->readAtLeast(6).isEmpty());
        p->close(QStringLiteral("window closed"));
        QVERIFY(!p->Timer1->Enabled() && !p->Timer2->Enabled());
        QVERIFY(!p->CommPortDriver1->Connected());
        p.device->readAvailable();
        QTest::qWait(100);
        QCOMPARE(p.device->readAvailable(), QByteArray());
        QVERIFY(deviceIsFree(*p.device));
    }
};

QTEST_GUILESS_MAIN(TestPanelPorts)
#include "tst_panel_ports.moc"
