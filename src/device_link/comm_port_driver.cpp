#include "device_link/comm_port_driver.h"

#include "device_link/host_port_name.h"
#include "device_link/port_holder.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <poll.h>

TCommPortDriver::TCommPortDriver(QObject *parent) : QObject(parent)
{
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    m_pollTimer.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, &TCommPortDriver::poll);
    // The port's notifier has taken new bytes into its buffer.
    connect(&m_serial, &QSerialPort::readyRead, this, &TCommPortDriver::scheduleNextPoll);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &TCommPortDriver::onError);
}

TCommPortDriver::~TCommPortDriver()
{
    Disconnect();
}

bool TCommPortDriver::Connect()
{
    if (m_serial.isOpen())
        return true;
    const QString path = HostDevice();
    PortFailure failure;
    if (!m_lock.acquire(path, &failure))
        return refuse(failure);
    // minicom takes no flock but writes a lock file, which the serial module
    // as root takes over when it cannot read it.
    if (const PortHolder holder = lockFileOwner(path); holder.pid > 0) {
        PortFailure inUse(PortFailure::InUse, path, {});
        inUse.holderPid = holder.pid;
        inUse.holderName = holder.name;
        return refuse(inUse);
    }
    m_serial.setPortName(path);
    // Bytes beyond one chunk stay in the kernel's queue until the next poll.
    m_serial.setReadBufferSize(m_inBufSize);
    if (!m_serial.open(QIODevice::ReadWrite)) {
        // The device itself opened a moment ago: what stops the serial module
        // is another program's lock file, or whatever it says itself.
        return refuse({PortFailure::Other, path, m_serial.errorString()});
    }
    if (!applyLineSetup()) {
        const QString why = m_serial.errorString();
        m_serial.close();
        return refuse({PortFailure::Other, path, why});
    }
    m_devicePath = path;
    m_failure = {};
    m_pollGrid.start();
    return true;
}

bool TCommPortDriver::refuse(PortFailure failure)
{
    // Our own lock would otherwise name us as the holder.
    m_lock.release();
    // Where the holder is not known yet, the locks on the device may name it.
    if (failure.holderPid <= 0
        && (failure.cause == PortFailure::InUse || failure.cause == PortFailure::Other)) {
        const PortHolder holder = findPortHolder(failure.path);
        if (holder.pid > 0) {
            failure.cause = PortFailure::InUse;
            failure.holderPid = holder.pid;
            failure.holderName = holder.name;
        }
    }
    m_failure = failure;
    return false;
}

void TCommPortDriver::Disconnect()
{
    if (!m_serial.isOpen())
        return;
    m_pollTimer.stop();
    m_serial.close();
    m_lock.release();
}

bool TCommPortDriver::Connected() const
{
    return m_serial.isOpen();
}

bool TCommPortDriver::applyLineSetup()
{
    static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                   QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                   QSerialPort::SpaceParity};
    static const QSerialPort::StopBits stopBits[] = {
        QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop};
    // Every step is tried even when one is refused, and pending bytes are
    // discarded whatever the outcome.
    bool applied = m_serial.setBaudRate(qint32(m_baudRateValue));
    applied &= m_serial.setDataBits(QSerialPort::DataBits(m_dataBits));
    applied &= m_serial.setParity(parities[m_parity]);
    applied &= m_serial.setStopBits(stopBits[m_stopBits]);
    applied &= m_serial.setFlowControl(m_hwFlow == hfRTSCTS    ? QSerialPort::HardwareControl
                                       : m_swFlow == sfXONXOFF ? QSerialPort::SoftwareControl
                                                               : QSerialPort::NoFlowControl);
    // Modem lines are best effort: a pseudo-terminal or a three-wire adapter
    // has none, and the device works without them.
    if (m_enableDtrOnOpen)
        m_serial.setDataTerminalReady(true);
    if (m_hwFlow == hfNONERTSON)
        m_serial.setRequestToSend(true);
    m_serial.clearError();
    return m_serial.clear(QSerialPort::AllDirections) && applied;
}

void TCommPortDriver::onError(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    // On a hang-up the serial module's text is a stale errno; the line
    // itself says what happened.
    pollfd line{int(m_serial.handle()), POLLIN, 0};
    const bool hungUp = ::poll(&line, 1, 0) == 1 && (line.revents & POLLHUP);
    m_failure = {PortFailure::Lost, m_devicePath,
                 hungUp ? QStringLiteral("the device hung up") : m_serial.errorString()};
    // A hang-up (adapter pulled, other side closed) keeps reporting a read
    // error for as long as the port is open; closing is the only way out.
    // Closed from the event loop, not from inside the port's own notifier.
    QMetaObject::invokeMethod(this, &TCommPortDriver::closeLostPort, Qt::QueuedConnection);
}

void TCommPortDriver::closeLostPort()
{
    // The errors of one loss queue several of these; the first closes.
    if (!m_serial.isOpen())
        return;
    Disconnect();
    if (OnPortLost)
        OnPortLost(this);
}

void TCommPortDriver::scheduleNextPoll()
{
    if (!m_serial.isOpen() || m_pollTimer.isActive())
        return;
    // A timer never fires early, so the poll lands on the grid point or
    // just after it, never twice in one period.
    const qint64 intoPeriod = m_pollGrid.elapsed() % m_pollingDelay;
    m_pollTimer.start(int(m_pollingDelay - intoPeriod));
}

void TCommPortDriver::poll()
{
    if (!m_serial.isOpen())
        return;
    // A local buffer: the handler may run a nested event loop (an error box)
    // during which the next poll delivers its own chunk.
    QByteArray chunk(m_inBufSize, Qt::Uninitialized);
    const qint64 n = m_serial.read(chunk.data(), chunk.size());
    // More than one chunk was waiting: the next poll takes the rest. (Bytes
    // still in the kernel's queue announce themselves once the port's buffer
    // has room again.)
    if (m_serial.bytesAvailable() > 0)
        scheduleNextPoll();
    if (n <= 0 || !OnReceiveData)
        return;
    OnReceiveData(this, chunk.constData(), uint32_t(n));
}

bool TCommPortDriver::SendString(const QByteArray &s)
{
    if (!m_serial.isOpen())
        return false;
    // Each piece goes into the output queue whole or not at all, so a message
    // that fits the queue is never torn on the wire by a timeout.
    qsizetype done = 0;
    QDeadlineTimer stalled(m_outputTimeout);
    while (done < s.size()) {
        const qsizetype piece = std::min<qsizetype>(s.size() - done, m_outBufSize);
        const qint64 queued = m_serial.bytesToWrite();
        if (m_outBufSize - queued >= piece) {
            if (m_serial.write(s.constData() + done, piece) != piece)
                return false;
            done += piece;
            continue;
        }
        const int remaining = int(stalled.remainingTime());
        if (remaining <= 0)
            return false;
        m_serial.waitForBytesWritten(remaining);
        if (!m_serial.isOpen())
            return false;
        if (m_serial.bytesToWrite() < queued)
            stalled.setRemainingTime(m_outputTimeout);
    }
    return true;
}

bool TCommPortDriver::Flush()
{
    QDeadlineTimer stalled(m_outputTimeout);
    while (m_serial.isOpen() && m_serial.bytesToWrite() > 0) {
        const qint64 queued = m_serial.bytesToWrite();
        const int remaining = int(stalled.remainingTime());
        if (remaining <= 0)
            return false;
        m_serial.waitForBytesWritten(remaining);
        if (m_serial.bytesToWrite() < queued)
            stalled.setRemainingTime(m_outputTimeout);
    }
    return m_serial.isOpen();
}

void TCommPortDriver::SetPort(TPortNumber port)
{
    if (!m_serial.isOpen())
        m_port = port;
}

void TCommPortDriver::SetPortName(const QString &name)
{
    if (m_serial.isOpen())
        return;
    m_portName = name;
    m_port = pnCustom;
}

void TCommPortDriver::SetCom3Device(const QString &device)
{
    if (!m_serial.isOpen())
        m_com3Device = device;
}

QString TCommPortDriver::HostDevice() const
{
    return m_serial.isOpen() ? m_devicePath : hostPortName(m_portName, m_com3Device);
}

void TCommPortDriver::SetBaudRate(TBaudRate rate)
{
    // br9600 names its rate; brCustom takes BaudRateValue as it stands.
    if (rate == br9600)
        SetBaudRateValue(9600);
    m_baudRate = rate;
}

void TCommPortDriver::SetBaudRateValue(uint32_t value)
{
    m_baudRate = brCustom;
    m_baudRateValue = value;
    if (m_serial.isOpen())
        applyLineSetup();
}

void TCommPortDriver::SetDataBits(TDataBits bits)
{
    m_dataBits = bits;
    if (m_serial.isOpen())
        applyLineSetup();
}
