#include "form_fixture.h"
#include "vocabulary/form1.h"
#include "vocabulary/log_lines.h"
#include "vocabulary/wire.h"

#include <QApplication>
#include <QPixmap>

using logLine::grabbed;
using logLine::refused;
using logLine::released;

namespace {

QString shownText(QWidget *w)
{
    if (auto *b = qobject_cast<TButton *>(w))
        return b->Caption();
    if (auto *e = qobject_cast<TEdit *>(w))
        return e->Text();
    if (auto *m = qobject_cast<TMemo *>(w))
        return m->Text();
    return QStringLiteral("<unknown kind>");
}

// The device is free again when another component can open it.
bool deviceIsFree(const PtyDevice &device)
{
    TCommPortDriver probe;
    probe.SetPortName(device.slavePath());
    return probe.Connect();
}
} // namespace

class TestForm1 : public QObject
{
    Q_OBJECT
private slots:
    void controlsAtStart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<bool>("fixedText"); // not the log, which logAtStart checks
        QTest::addColumn<QString>("text");
        for (const form1::Control &c : form1::controls) {
            // clang-format off
            QTest::newRow(c.name) << c.name << c.kind << c.bounds << (c.text != nullptr)
                                  << QString::fromUtf8(c.text ? c.text : "");
            // clang-format on
        }
    }
    void controlsAtStart()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QRect, bounds);
        QFETCH(bool, fixedText);
        QFETCH(QString, text);
        FormUnderTest f;
        auto *w = f->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
        QVERIFY(w);
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
        QCOMPARE(w->geometry(), bounds);
        if (fixedText)
            QCOMPARE(shownText(w), text);
        QVERIFY(w->isEnabled() && w->isVisible());
        // Controls stay where they are when the window is resized.
        f->resize(800, 600);
        QApplication::processEvents();
        QCOMPARE(w->geometry(), bounds);
    }

    void windowAndComponentsAtStart()
    {
        FormUnderTest f;
        QCOMPARE(f->Caption(), QStringLiteral("Form1"));
        QCOMPARE(f->frameGeometry(), form1::bounds);
        QCOMPARE(f->font().pixelSize(), 11);
        QCOMPARE(f->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(f->palette().color(QPalette::Window), TColor(clBtnFace));
        QCOMPARE(f->Memo2->Color(), TColor(clWindow));

        // The fields show "1" but their handlers were bound after the text.
        for (TTimer *t : {f->Timer1, f->Timer2}) {
            QVERIFY(!t->Enabled());
            QCOMPARE(t->Interval(), 1000u);
        }
        QCOMPARE(f->panel().Timer1Phase, 0);
        QCOMPARE(f->panel().Timer2Phase, 0);
        QCOMPARE(f->panel().LastStatus, 0);
        QCOMPARE(f->CommPortDriver1->Port(), TCommPortDriver::pnCustom);
        QCOMPARE(f->CommPortDriver1->BaudRate(), TCommPortDriver::brCustom);
        QCOMPARE(f->CommPortDriver1->BaudRateValue(), 9600u);
        QCOMPARE(Form1, f.form.get());
        QVERIFY(f.errors.isEmpty());
    }

    void tabOrder()
    {
        FormUnderTest f;
        const QStringList expected{"Button1", "Memo1",   "Button2", "Button3", "Button4",
                                   "Button5", "Memo2",   "Edit1",   "Edit2",   "Edit3",
                                   "Button6", "Button7", "Button8"};
        QStringList chain;
        QWidget *w = f->Button1;
        do {
            if (w->parentWidget() == f.form.get() && expected.contains(w->objectName()))
                chain << w->objectName();
            w = w->nextInFocusChain();
        } while (w != f->Button1);
        QCOMPARE(chain, expected);
    }

    void logAtStart()
    {
        {
            FormUnderTest f;
            QCOMPARE(f->Memo1->Line(0), grabbed);
            QCOMPARE(f->Memo1->LineCount(), 1);
            QVERIFY(f->CommPortDriver1->Connected());
        }
        {
            FormUnderTest f(FormUnderTest::WithoutDevice);
            QCOMPARE(f->Memo1->Line(0), refused);
            QVERIFY(!f->CommPortDriver1->Connected());
            // The window works: a click sends nothing and shows no error.
            QTest::mouseClick(f->Button2, Qt::LeftButton);
            QVERIFY(f.errors.isEmpty());
            QCOMPARE(f->Memo1->LineCount(), 1);
        }
    }

    void releaseAndGrabFromTheButtons()
    {
        FormUnderTest f;
        QVERIFY(!deviceIsFree(*f.device));
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        QCOMPARE(f->Memo1->Line(1), released);
        QVERIFY(deviceIsFree(*f.device));
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        QCOMPARE(f->Memo1->Line(2), released);
        QTest::mouseClick(f->Button8, Qt::LeftButton);
        QCOMPARE(f->Memo1->Line(3), grabbed);
        QVERIFY(f->CommPortDriver1->Connected());
        QVERIFY(!deviceIsFree(*f.device));
    }

    void grabAfterTheDeviceAppears()
    {
        FormUnderTest f(FormUnderTest::WithoutDevice);
        PtyDevice device;
        qputenv("RELAYPANEL_COM3", device.slavePath().toLocal8Bit());
        QTest::mouseClick(f->Button8, Qt::LeftButton);
        QCOMPARE(f->Memo1->Line(1), grabbed);
        f->Button2->click();
        QCOMPARE(device.readAtLeast(6), wire::channel11.on);
    }

    // The picture in the README is this grab; RELAYPANEL_SCREENSHOT names
    // where to put it (scripts/screenshot sets it).
    void windowRendersItself()
    {
        FormUnderTest f;
        f.device->write(wire::reportOn);
        QTRY_COMPARE(f->Memo2->Color(), form1::statusOnColour);
        const QPixmap shot = f->grab();
        QCOMPARE(shot.size(), f->size());
        QCOMPARE(shot.toImage().pixelColor(form1::memo2Interior), form1::statusOnColour);
        const QString path = qEnvironmentVariable("RELAYPANEL_SCREENSHOT");
        if (!path.isEmpty())
            QVERIFY(shot.save(path));
    }

    void closingStopsTimersAndClosesThePort()
    {
        FormUnderTest f;
        f->Edit2->SetText(QStringLiteral("2"));
        f->Edit3->SetText(QStringLiteral("2"));
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QVERIFY(!f.device->readAtLeast(6).isEmpty());
        f->close();
        QVERIFY(!f->Timer1->Enabled() && !f->Timer2->Enabled());
        QVERIFY(!f->CommPortDriver1->Connected());
        f.device->readAvailable();
        QTest::qWait(100);
        QCOMPARE(f.device->readAvailable(), QByteArray());
        QVERIFY(deviceIsFree(*f.device));
    }
};

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
