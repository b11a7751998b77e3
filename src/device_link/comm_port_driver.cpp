#include "device_link/comm_port_driver.h"

#include "device_link/host_port_name.h"
#include "device_link/port_holder.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>

namespace {

// What a read error says when the device itself is gone, not just the bytes.
bool deviceGone(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV;
}

// How long bytes take on the line: ten bits a byte (start, eight data bits,
// stop), rounded up to a whole ms.
qint64 msOnTheLine(qint64 bytes, uint32_t baudRate)
{
    const qint64 rate = std::max<uint32_t>(baudRate, 1);
    return (bytes * 10 * 1000 + rate - 1) / rate;
}

} // namespace

TCommPortDriver::TCommPortDriver(QObject *parent) : QObject(parent)
{
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    m_pollTimer.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, &TCommPortDriver::poll);
    m_drainTimer.setTimerType(Qt::PreciseTimer);
    m_drainTimer.setSingleShot(true);
    connect(&m_drainTimer, &QTimer::timeout, this, [this] {
        if (noteTransmitted() && OnOutputProgress)
            OnOutputProgress(this);
    });
    // The port's notifier has taken new bytes into its buffer.
    connect(&m_serial, &QSerialPort::readyRead, this, &TCommPortDriver::scheduleNextPoll);
    connect(&m_serial, &QSerialPort::bytesWritten, this, &TCommPortDriver::onBytesWritten);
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
    if (!applyLineSetup(QSerialPort::AllDirections)) {
        const QString why = m_serial.errorString();
        m_serial.close();
        return refuse({PortFailure::Other, path, why});
    }
    m_devicePath = path;
    m_failure = {};
    m_accepted = m_written = m_transmitted = 0;
    m_lastSplitRead.invalidate();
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
    m_drainTimer.stop();
    m_serial.close();
    m_lock.release();
}

bool TCommPortDriver::Connected() const
{
    return m_serial.isOpen();
}

bool TCommPortDriver::applyLineSetup(QSerialPort::Directions discard)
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
    return m_serial.clear(discard) && applied;
}

void TCommPortDriver::onError(QSerialPort::SerialPortError error)
{
    // The serial module's errno, before anything here can change it. After a
    // read that returned nothing it is stale: the line itself is asked too.
    const int readErrno = errno;
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    const int fd = int(m_serial.handle());
    pollfd line{fd, POLLIN, 0};
    const bool hungUp = ::poll(&line, 1, 0) == 1 && (line.revents & (POLLHUP | POLLERR | POLLNVAL));
    int waiting = 0;
    const bool gone = hungUp || deviceGone(readErrno)
                      || (::ioctl(fd, TIOCINQ, &waiting) < 0 && deviceGone(errno));
    if (!gone) {
        // Another program took the bytes the line announced. After EAGAIN
        // the serial module stops watching the line until it is read again:
        // the next poll reads, which watches it again, on the poll's grid,
        // never in a loop.
        m_serial.clearError();
        scheduleNextPoll();
        const bool newEpisode = !m_lastSplitRead.isValid() || m_lastSplitRead.hasExpired(60000);
        m_lastSplitRead.start();
        if (newEpisode && OnLineShared)
            OnLineShared(this);
        return;
    }
    // On a hang-up the serial module's text is a stale errno; the line
    // itself says what happened.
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
    // Whole or not at all, so that a message is never torn on the wire; the
    // caller keeps what does not fit until the queue has moved on.
    if (m_outBufSize - m_serial.bytesToWrite() < s.size())
        return false;
    if (m_serial.write(s) != s.size())
        return false;
    m_accepted += quint64(s.size());
    return true;
}

void TCommPortDriver::onBytesWritten(qint64 bytes)
{
    m_written += quint64(bytes);
    noteTransmitted();
    if (OnOutputProgress)
        OnOutputProgress(this);
}

qint64 TCommPortDriver::kernelOutputQueue() const
{
    // A pseudo-terminal's is always empty; a port that cannot say counts as
    // empty too.
    int queued = 0;
    if (::ioctl(int(m_serial.handle()), TIOCOUTQ, &queued) < 0)
        return 0;
    return queued;
}

bool TCommPortDriver::noteTransmitted()
{
    if (!m_serial.isOpen())
        return false;
    const qint64 inKernel = std::min<qint64>(kernelOutputQueue(), qint64(m_written));
    const quint64 transmitted = m_written - quint64(inKernel);
    const bool moved = transmitted > m_transmitted;
    m_transmitted = std::max(m_transmitted, transmitted);
    if (inKernel > 0 && !m_drainTimer.isActive()) {
        // No sooner can they be gone.
        const qint64 ms = msOnTheLine(inKernel, m_baudRateValue);
        m_drainTimer.start(int(std::clamp<qint64>(ms, 1, m_outputTimeout)));
    }
    return moved;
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
    const bool changed = value != m_baudRateValue;
    // The bytes queued were meant for the line as it is set: they go out at
    // its present rate first.
    if (changed && m_serial.isOpen())
        drainOutput();
    m_baudRateValue = value;
    if (m_serial.isOpen())
        reapplyLineSetup(changed);
}

void TCommPortDriver::SetDataBits(TDataBits bits)
{
    const bool changed = bits != m_dataBits;
    if (changed && m_serial.isOpen())
        drainOutput();
    m_dataBits = bits;
    if (m_serial.isOpen())
        reapplyLineSetup(changed);
}

void TCommPortDriver::reapplyLineSetup(bool changed)
{
    // The value the line has already changes nothing on it: pending input
    // is discarded, and the output is left alone. A new one is applied once
    // the output has drained, and none of it is discarded after (on a
    // pseudo-terminal that would take back what the device has not read
    // yet).
    if (changed)
        applyLineSetup(QSerialPort::Input);
    else
        m_serial.clear(QSerialPort::Input);
}

void TCommPortDriver::drainOutput()
{
    Flush();
    // A real UART still has the kernel's queue to send. Only its length is
    // known, so the wait sleeps for as long as that takes at the line's
    // rate, and gives up once a whole OutputTimeout brings no progress.
    QDeadlineTimer stalled(m_outputTimeout);
    qint64 left = m_serial.isOpen() ? kernelOutputQueue() : 0;
    while (left > 0 && !stalled.hasExpired()) {
        const qint64 ms = msOnTheLine(left, m_baudRateValue);
        ::poll(nullptr, 0, int(std::clamp<qint64>(ms, 1, stalled.remainingTime())));
        const qint64 now = kernelOutputQueue();
        if (now < left)
            stalled.setRemainingTime(m_outputTimeout);
        left = now;
    }
    noteTransmitted();
}
