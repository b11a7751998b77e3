/*
 * Tests the toolkit's Application object: its title, how HandleEvent turns each kind of thrown
 * value into error-box text, how an error in a nested OnChange ends the handler around it, and the
 * real modal QMessageBox. Most tests put an ErrorBoxRecorder on the stack, which installs a
 * callback that collects captions and texts and clears it again when it goes out of scope.
 * defaultErrorBox instead calls UseMessageBoxes and runs a polling timer that presses OK from
 * inside the box's own event loop.
 */
#include "error_box_recorder.h"

#include "common/exception.h"
#include "common/str_to_int.h"
#include "toolkit/message_box.h"
#include "toolkit/tbutton.h"
#include "toolkit/tedit.h"
#include "toolkit/tform.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QtTest>

#include <functional>
#include <stdexcept>

using Thrower = std::function<void()>;
// Needed so that std::function can be used as a QTest data column.
Q_DECLARE_METATYPE(Thrower)

class TestApplication : public QObject
{
    Q_OBJECT
private slots:
    void titleIsExecutableNameUpToFirstDot();
    void handlerErrorsAreShown_data();
    void handlerErrorsAreShown();
    void nestedSetTextErrorEndsOuterHandler();
    void defaultErrorBox();
};

// The title is the executable's name cut at its first dot.
void TestApplication::titleIsExecutableNameUpToFirstDot()
{
    // This suite is built as "tst_toolkit_application.errors.bin".
    QCOMPARE(Application->Title(), QString("tst_toolkit_application"));
}

// Each shown text is the thrown message with a full stop added; a throw that is not an exception
// class gives "Unknown exception.", and no throw gives nothing.
void TestApplication::handlerErrorsAreShown_data()
{
    QTest::addColumn<Thrower>("handler");
    QTest::addColumn<QStringList>("shown");

    // clang-format off
    QTest::newRow("no error") << Thrower([] {}) << QStringList{};
    QTest::newRow("Exception") << Thrower([] { throw Exception("Port COM1 is busy"); })
                               << QStringList{"Port COM1 is busy."};
    QTest::newRow("EConvertError") << Thrower([] { StrToInt("ten"); })
                                   << QStringList{"'ten' is not a valid integer value."};
    QTest::newRow("EOutOfResources")
        << Thrower([] { throw EOutOfResources("Not enough timers available"); })
        << QStringList{"Not enough timers available."};
    QTest::newRow("std::exception") << Thrower([] { throw std::runtime_error("bad state"); })
                                    << QStringList{"bad state."};
    QTest::newRow("anything else") << Thrower([] { throw 42; })
                                   << QStringList{"Unknown exception."};
    // clang-format on
}

void TestApplication::handlerErrorsAreShown()
{
    QFETCH(Thrower, handler);
    QFETCH(QStringList, shown);

    ErrorBoxRecorder errors;
    bool ran = false;
    Application->HandleEvent([&] {
        ran = true;
        handler();
    });

    QVERIFY(ran);
    QCOMPARE(errors.texts, shown);
    // One caption is expected for each text, every one of them the title; the QVector builds
    // shown.size() copies, which is none in the "no error" row.
    QCOMPARE(errors.captions, QStringList(QVector<QString>(shown.size(), Application->Title())));
}

// An error in the OnChange that a handler's SetText sets off ends that
// handler: its later steps do not run. The next event is handled as usual.
void TestApplication::nestedSetTextErrorEndsOuterHandler()
{
    ErrorBoxRecorder errors;
    TForm form;
    form.SetBounds(0, 0, 300, 100);
    auto *button = new TButton(&form);
    button->SetBounds(10, 10, 75, 25);
    auto *edit = new TEdit(&form);
    edit->SetBounds(100, 10, 121, 21);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QStringList steps;
    edit->OnChange = [&](TObject *) { StrToInt(edit->Text()); };
    // SetText sets off OnChange at once, and the throw from StrToInt comes back out through
    // SetText, so the second step is never added.
    button->OnClick = [&](TObject *) {
        steps << "click";
        edit->SetText("12x");
        steps << "after SetText";
    };

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(steps, QStringList{"click"});
    QCOMPARE(edit->Text(), QString("12x"));
    QCOMPARE(errors.texts, QStringList{"'12x' is not a valid integer value."});

    // The text is unchanged this time, so OnChange does not run.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(steps, QStringList({"click", "click", "after SetText"}));
    QCOMPARE(errors.texts.size(), 1);
}

// The real box: critical, captioned with the title, the message with a full
// stop, a single OK; once OK is pressed the program carries on.
void TestApplication::defaultErrorBox()
{
    // Filled in by the timer while the box is still open, and checked only after HandleEvent has
    // returned.
    struct Seen
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString caption, text;
        QList<QAbstractButton *> buttons;
        QMessageBox::StandardButtons standard;
        bool found = false;
    } seen;

    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(10);
    // The box is modal, so HandleEvent does not return until OK is pressed; the timer keeps firing
    // inside the box's event loop and presses it.
    connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal); box && box->isVisible()) {
            poll.stop();
            seen = {box->icon(),    box->windowTitle(),     box->text(),
                    box->buttons(), box->standardButtons(), true};
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        } else if (modal && waited.elapsed() > 10000) {
            poll.stop();
            modal->close(); // not the box we expected; do not hang the run
        }
    });
    poll.start();

    bool after = false;
    UseMessageBoxes();
    Application->HandleEvent([] { throw Exception("Relay 3 stuck"); });
    // This line is reached only when HandleEvent returns, which shows that the program goes on
    // after the error box.
    after = true;

    QVERIFY(seen.found);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.caption, Application->Title());
    QCOMPARE(seen.text, QString("Relay 3 stuck."));
    QCOMPARE(seen.buttons.size(), 1);
    QCOMPARE(seen.standard, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(after);
    QVERIFY(!QApplication::activeModalWidget());
}

QTEST_MAIN(TestApplication)
#include "tst_application.moc"
