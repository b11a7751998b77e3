/*
 * Tests the TForm window and its child controls. SetBounds places the outer frame, and children
 * keep the geometry they were given when the window is resized. A form gets a default caption,
 * font and face colour. OnCreate and OnClick handlers run through a dispatcher that shows an
 * exception's message in an error box. ErrorBoxRecorder collects those message texts, and
 * CreatedForm copies the order a window class follows when it constructs itself.
 */
#include "error_box_recorder.h"

#include "toolkit/colors.h"
#include "common/exception.h"
#include "toolkit/tbutton.h"
#include "toolkit/tedit.h"
#include "toolkit/tform.h"
#include "toolkit/tmemo.h"

#include <QtTest>

namespace {

// A window class the way the program writes one: it fills in its handlers
// and then reports that construction is complete.
class CreatedForm : public TForm
{
public:
    // The handler is set and the button is made before DoCreate runs OnCreate, so even a failing
    // handler leaves a complete window.
    explicit CreatedForm(TNotifyEvent onCreate)
    {
        OnCreate = std::move(onCreate);
        button = new TButton(this);
        DoCreate();
    }
    TButton *button = nullptr;
};

} // namespace

class TestTForm : public QObject
{
    Q_OBJECT
private slots:
    void boundsAreOuterBounds();
    void controlsKeepTheirBounds();
    void looksLikeAClassicWindow();
    void onCreateRunsThroughDispatcher();
    void buttonClickRunsOnClick();
};

void TestTForm::boundsAreOuterBounds()
{
    TForm form;
    form.SetBounds(30, 40, 320, 240);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // QTRY_COMPARE waits because the platform may apply the frame geometry only some time after
    // showing.
    QTRY_COMPARE(form.frameGeometry(), QRect(30, 40, 320, 240));
    // Whatever frame the platform adds comes off the client area.
    const QRect client = form.geometry();
    QVERIFY(QRect(30, 40, 320, 240).contains(client));

    form.SetBounds(50, 60, 400, 300);
    QTRY_COMPARE(form.frameGeometry(), QRect(50, 60, 400, 300));
    // The frame measured at the first size is expected to stay the same; for example, a 316x214
    // client means a 4x26 frame, so 400x300 gives 396x274.
    QCOMPARE(form.geometry().size(), QSize(400, 300) - (QSize(320, 240) - client.size()));
}

void TestTForm::controlsKeepTheirBounds()
{
    TForm form;
    form.SetBounds(0, 0, 400, 300);
    auto *button = new TButton(&form);
    auto *edit = new TEdit(&form);
    auto *memo = new TMemo(&form);
    button->SetBounds(10, 20, 75, 25);
    edit->SetBounds(100, 20, 121, 21);
    memo->SetBounds(10, 60, 300, 150);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // Sizes both smaller and larger than the form's bounds; no layout may move or stretch the
    // children.
    for (const QSize size : {QSize(200, 120), QSize(800, 600)}) {
        form.resize(size);
        QTRY_COMPARE(form.size(), size);
        QCOMPARE(button->geometry(), QRect(10, 20, 75, 25));
        QCOMPARE(edit->geometry(), QRect(100, 20, 121, 21));
        QCOMPARE(memo->geometry(), QRect(10, 60, 300, 150));
    }
}

void TestTForm::looksLikeAClassicWindow()
{
    TForm form;
    form.SetCaption("Relay panel");
    form.SetBounds(0, 0, 200, 100);
    auto *button = new TButton(&form);
    button->SetCaption("Close");
    button->SetBounds(10, 10, 75, 25);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(form.Caption(), QString("Relay panel"));
    QCOMPARE(form.windowTitle(), QString("Relay panel"));
    QCOMPARE(button->Caption(), QString("Close"));
    QCOMPARE(form.font().family(), QString("MS Sans Serif"));
    QCOMPARE(form.font().pixelSize(), 11);
    QCOMPARE(button->font().pixelSize(), 11);

    // The face is drawn in the button face colour.
    const QImage shot = form.grab().toImage();
    // The point (150, 80) lies clear of the button, which covers 10..85 by 10..35.
    QCOMPARE(shot.pixelColor(150, 80), TColor(clBtnFace));
}

void TestTForm::onCreateRunsThroughDispatcher()
{
    ErrorBoxRecorder errors;
    QObject *sender = nullptr;
    CreatedForm fine([&](TObject *s) { sender = s; });
    // The handler gets the form itself as its sender.
    QCOMPARE(sender, &fine);

    // A failing OnCreate is shown; the window is complete all the same.
    CreatedForm failing([](TObject *) { throw Exception("Port settings missing"); });
    // The shown message has a full stop added to the exception text.
    QCOMPARE(errors.texts, QStringList{"Port settings missing."});
    QVERIFY(failing.button);
}

void TestTForm::buttonClickRunsOnClick()
{
    ErrorBoxRecorder errors;
    // A form with no OnCreate handler; DoCreate then records nothing.
    CreatedForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    form.button->SetBounds(10, 10, 75, 25);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QList<TObject *> senders;
    form.button->OnClick = [&](TObject *sender) {
        senders << sender;
        // Only the first click throws; the second still reaches the handler, so one failure
        // neither detaches it nor repeats the error.
        if (senders.size() == 1)
            throw Exception("Not connected");
    };
    QTest::mouseClick(form.button, Qt::LeftButton);
    QTest::mouseClick(form.button, Qt::LeftButton);

    QCOMPARE(senders, QList<TObject *>({form.button, form.button}));
    QCOMPARE(errors.texts, QStringList{"Not connected."});
}

QTEST_MAIN(TestTForm)
#include "tst_tform.moc"
