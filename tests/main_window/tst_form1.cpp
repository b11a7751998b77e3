#include "followed_record.h"
#include "form_fixture.h"
#include "record/switching_record.h"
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

        // The components are the panel's, under the window's names.
        QCOMPARE(f->CommPortDriver1, f->panel().CommPortDriver1);
        QCOMPARE(f->Timer1, f->panel().Timer1);
        QCOMPARE(f->Timer2, f->panel().Timer2);
        // The fields show "1" but their handlers were bound after the text:
        // the panel's timers keep their 1000 ms.
        QCOMPARE(f->Timer1->Interval(), 1000u);
        QCOMPARE(f->Timer2->Interval(), 1000u);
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

    // The window's creation starts the panel, and its first log line,
    // whichever it is, shows in Memo1.
    void logAtStart()
    {
        {
            FormUnderTest f;
            QVERIFY(f->panel().portOpen());
            QCOMPARE(f->Memo1->Line(0), grabbed);
            QCOMPARE(f->Memo1->LineCount(), 1);
        }
        {
            FormUnderTest f(FormUnderTest::WithoutDevice);
            QVERIFY(!f->panel().portOpen());
            QCOMPARE(f->Memo1->Line(0), refused);
            QCOMPARE(f->Memo1->LineCount(), 1);
        }
    }

    // Button1 releases the panel's port and Button8 grabs it; each log line
    // the panel writes shows in Memo1.
    void releaseAndGrabFromTheButtons()
    {
        FormUnderTest f;
        QTest::mouseClick(f->Button1, Qt::LeftButton);
        QVERIFY(!f->panel().portOpen());
        QCOMPARE(f->Memo1->Line(1), released);
        QTest::mouseClick(f->Button8, Qt::LeftButton);
        QVERIFY(f->panel().portOpen());
        QCOMPARE(f->Memo1->Line(2), grabbed);
        QCOMPARE(f->Memo1->LineCount(), 3);
        QCOMPARE(f->Memo1->Text(), f->panel().log().join(QStringLiteral("\r\n")));
        QVERIFY(f.errors.isEmpty());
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

    // Closing the window closes its panel, once, with the window's word for
    // how the program ended.
    void closingTheWindowClosesThePanel()
    {
        SwitchingRecord record;
        FollowedRecord lines;
        record.follow(&lines);
        FormUnderTest f(FormUnderTest::WithDevice, &record);
        f->Edit2->SetText(QStringLiteral("2"));
        f->Edit3->SetText(QStringLiteral("2"));
        QTest::mouseClick(f->Button6, Qt::LeftButton);
        QVERIFY(!f.device->readAtLeast(6).isEmpty());
        f->close();
        QVERIFY(!f->panel().blinking());
        QVERIFY(!f->panel().portOpen());
        QCOMPARE(lines.of(QStringLiteral("exit")), QStringList{QStringLiteral("window closed")});
    }
};

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
