/*
 * Turns a Windows-style COM name into a Linux serial device path, optionally sending COM3 to a
 * chosen device.
 */
#include "device_link/host_port_name.h"

#include <QRegularExpression>

QString hostPortName(const QString &portName, const QString &com3Device)
{
    // Matches \\.\COM followed by one to six digits with no leading zero. "\\.\COM0" and
    // "\\.\COM03" do not match and are returned unchanged.
    static const QRegularExpression comPort(QStringLiteral(R"(^\\\\\.\\COM([1-9][0-9]{0,5})$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = comPort.match(portName);
    if (!m.hasMatch())
        return portName;
    const int number = m.captured(1).toInt();
    if (number == 3 && !com3Device.isEmpty())
        return com3Device;
    // The numbering is shifted down by one: COM1 is /dev/ttyS0, and COM3 without com3Device is
    // /dev/ttyS2.
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
}
