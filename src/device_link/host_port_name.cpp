#include "host_port_name.h"

#include "port_sources.h"

#include <QRegularExpression>

QString hostPortName(const QString &portName)
{
    static const QRegularExpression comPort(QStringLiteral(R"(^\\\\\.\\COM([1-9][0-9]{0,5})$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = comPort.match(portName);
    if (!m.hasMatch())
        return portName;
    const int number = m.captured(1).toInt();
    if (number == 3) {
        const QString configured = configuredCom3Device();
        if (!configured.isEmpty())
            return configured;
    }
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
}
