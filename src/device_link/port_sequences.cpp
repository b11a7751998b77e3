#include "device_link/port_sequences.h"

#include "device_link/comm_port_driver.h"
#include "device_link/port_log.h"

namespace {

// "relaypanel: /dev/ttyUSB0 (\\.\Com3): Permission denied; add your user ..."
void explainFailure(const TCommPortDriver &driver, PortLog &log)
{
    const PortFailure &failure = driver.LastFailure();
    log.explain(
        QStringLiteral("%1 (%2): %3").arg(failure.path, driver.PortName(), failure.reason()));
}

} // namespace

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
    if (!open)
        explainFailure(driver, log);
}

void ReleasePort(TCommPortDriver &driver, PortLog &log)
{
    driver.Disconnect();
    log.appendLine(QString::fromUtf8(PortLogLines::Released));
}

void LogPortLost(TCommPortDriver &driver, PortLog &log)
{
    log.appendLine(QString::fromUtf8(PortLogLines::Lost));
    explainFailure(driver, log);
}
