#include "form_fixture.h"

#include <QApplication>
#include <QPixmap>

namespace {
const QString grabbed = QString::fromUtf8("Порт Загрёб");
const QString refused = QString::fromUtf8("Порт Бля Недается");
const QString released = QString::fromUtf8("Отъебался от порта");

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
        QTest::addColumn<QString>("text");
        QTest::newRow("Button1") << "Button1" << "TButton" << QRect(296, 40, 115, 25) << "отпустить порт";
        QTest::newRow("Memo1") << "Memo1" << "TMemo" << QRect(16, 80, 185, 89) << "<log>";
        QTest::newRow("Button2") << "Button2" << "TButton" << QRect(16, 8, 75, 25) << "вкл";
        QTest::newRow("Button3") << "Button3" << "TButton" << QRect(112, 8, 75, 25) << "ON";
        QTest::newRow("Button4") << "Button4" << "TButton" << QRect(16, 48, 75, 25) << "Выкл";
        QTest::newRow("Button5") << "Button5" << "TButton" << QRect(112, 48, 75, 25) << "Off";
        QTest::newRow("Memo2") << "Memo2" << "TMemo" << QRect(16, 184, 185, 89) << "";
        QTest::newRow("Edit1") << "Edit1" << "TEdit" << QRect(32, 288, 121, 21) << "";
        QTest::newRow("Edit2") << "Edit2" << "TEdit" << QRect(264, 208, 121, 21) << "1";
        QTest::newRow("Edit3") << "Edit3" << "TEdit" << QRect(280, 256, 121, 21) << "1";
        QTest::newRow("Button6") << "Button6" << "TButton" << QRect(240, 288, 75, 25) << "On";
        QTest::newRow("Button7") << "Button7" << "TButton" << QRect(328, 288, 75, 25) << "OFF";
        QTest::newRow("Button8") << "Button8" << "TButton" << QRect(296, 8, 113, 25) << "Зацепить порт";
    }
    void controlsAtStart()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QRect, bounds);
        QFETCH(QString, text);
        FormUnderTest f;
        auto *w = f->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
        QVERIFY(w);
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
        QCOMPARE(w->geometry(), bounds);
        if (text != QLatin1String("<log>"))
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
        QCOMPARE(f->frameGeometry(), QRect(280, 229, 458, 364));
        QCOMPARE(f->font().pixelSize(), 11);
        QCOMPARE(f->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(f->palette().color(QPalette::Window), TColor(clBtnFace));
        QCOMPARE(f->Memo2->Color(), TColor(clWindow));

        // The fields show "1" but their handlers were bound after the text.
        for (TTimer *t : {f->Timer1, f->Timer2}) {
            QVERIFY(!t->Enabled());
            QCOMPARE(t->Interval(), 1000u);
        }
        QCOMPARE(f->Timer1Phase, 0);
        QCOMPARE(f->Timer2Phase, 0);
        QCOMPARE(f->LastStatus, 0);
        QCOMPARE(f->CommPortDriver1->Port(), TCommPortDriver::pnCustom);
        QCOMPARE(f->CommPortDriver1->BaudRate(), TCommPortDriver::brCustom);
        QCOMPARE(f->CommPortDriver1->BaudRateValue(), 9600u);
        QCOMPARE(Form1, f.form.get());
        QVERIFY(f.errors.isEmpty());
    }

    void tabOrder()
    {
        FormUnderTest f;
        const QStringList expected{"Button1", "Memo1", "Button2", "Button3", "Button4", "Button5", "Memo2",
                                   "Edit1", "Edit2", "Edit3", "Button6", "Button7", "Button8"};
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
        QCOMPARE(device.readAtLeast(6), QByteArray("i01111"));
    }

    // The picture in the README is this grab; RELAYPANEL_SCREENSHOT names
    // where to put it (scripts/screenshot sets it).
    void windowRendersItself()
    {
        FormUnderTest f;
        f.device->write("K12\r\nu01121\r\n");
        QTRY_COMPARE(f->Memo2->Color(), TColor(clGreen));
        const QPixmap shot = f->grab();
        QCOMPARE(shot.size(), f->size());
        const QImage image = shot.toImage();
        const QPoint inMemo2 = f->Memo2->geometry().bottomRight() - QPoint(8, 8);
        QCOMPARE(image.pixelColor(inMemo2), TColor(clGreen));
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
