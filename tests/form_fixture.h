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
        if (at == WithDevice) {
            device = std::make_unique<PtyDevice>();
            qputenv("RELAYPANEL_COM3", device->slavePath().toLocal8Bit());
        } else {
            qputenv("RELAYPANEL_COM3", "/dev/relaypanel-no-such-device");
        }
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
