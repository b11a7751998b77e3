// The floor of a panel without a window: a Qt core program that opens its
// serial port on the device in RELAYPANEL_COM3 (as the panel finds it),
// 9600 8N1 with a 2048-byte read buffer, and runs its event loop. It links
// Qt Core and Qt SerialPort and nothing else of Qt.
//
// With NOTIFY_SOCKET set it says READY=1 there from a zero-timer, that is on
// its event loop's first turn, the port open by then: how its start is timed
// beside the headless panel's.
//
// It ends with status 1 and a line on stderr when the port does not open.
#include "ready_notice.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString device = qEnvironmentVariable("RELAYPANEL_COM3");
    QSerialPort port(device);
    port.setReadBufferSize(2048);
    if (device.isEmpty() || !port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "relaypanel-bench-bare-core: cannot open '%s': %s\n",
                     qPrintable(device), qPrintable(port.errorString()));
        return 1;
    }
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    // Whatever arrives is taken and dropped, so the line never fills.
    QObject::connect(&port, &QSerialPort::readyRead, &port, [&port] { port.readAll(); });
    QTimer::singleShot(0, [] { notifyReady(); });
    return app.exec();
}
