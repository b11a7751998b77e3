#pragma once

#include "main_window/tform1.h"
#include "pty_device.h"
#include "toolkit/application.h"

#include <QTest>

#include <memory>

// The real window, shown offscreen, with a pseudo-terminal as COM3 (or no
// device at all) and a recorder in place of the error box.
struct FormUnderTest
{
    enum DeviceAtCom3 { WithDevice, WithoutDevice };

    explicit FormUnderTest(DeviceAtCom3 at = WithDevice)
    {
        if (at == WithDevice)
            device = std::make_unique<PtyDevice>();
        open(device ? device->slavePath() : QStringLiteral("/dev/relaypanel-no-such-device"));
    }

    // A device the test does not play itself, at this path.
    explicit FormUnderTest(const QString &com3Path) { open(com3Path); }

    void open(const QString &com3Path)
    {
        qputenv("RELAYPANEL_COM3", com3Path.toLocal8Bit());
        Application->SetErrorBox([this](const QString &caption, const QString &text) {
            errorCaptions << caption;
            errors << text;
        });
        form = std::make_unique<TForm1>();
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qWarning("the window was not exposed");
    }

    ~FormUnderTest()
    {
        form.reset();
        Application->SetErrorBox({});
        qunsetenv("RELAYPANEL_COM3");
    }

    TForm1 *operator->() const { return form.get(); }

    // What the panel has put on the wire, once the line has gone quiet.
    QByteArray wire(int quietMs = 150) { return device->readUntilQuiet(quietMs); }

    std::unique_ptr<PtyDevice> device;
    std::unique_ptr<TForm1> form;
    QStringList errors;
    QStringList errorCaptions;
};
