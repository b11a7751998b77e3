#include "port_sequences.h"

#include "comm_port_driver.h"
#include "port_log.h"

void GrabPort(TCommPortDriver &driver, PortLog &log)
{
    driver.SetBaudRateValue(9600);
    driver.SetPortName(QStringLiteral(R"(\\.\Com3)"));
    driver.SetDataBits(TCommPortDriver::db8BITS);
    driver.Connect();
    // The first result is not looked at: a failed open is retried once and
    // the retry alone decides the log line.
    const bool open = driver.Connect();
    log.appendLine(QString::fromUtf8(open ? PortLogLines::Grabbed : PortLogLines::Refused));
}

void ReleasePort(TCommPortDriver &driver, PortLog &log)
{
    driver.Disconnect();
    log.appendLine(QString::fromUtf8(PortLogLines::Released));
}
