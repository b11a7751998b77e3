#pragma once

#include "device_link/device_lock.h"
#include "device_link/port_failure.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>

// The serial-port component the window carries: opens a port by name with
// fixed line settings, polls its input queue on a timer and hands every chunk
// to OnReceiveData, and queues strings for the line without ever waiting.
//
// The polls fall on a fixed grid of PollingDelay() from the moment of
// opening, but a poll is only scheduled while there is input to take: an idle
// port wakes the program up never, not twenty times a second, and input is
// delivered at the same grid points as by a timer that never stops.
class TCommPortDriver : public QObject
{
    Q_OBJECT
public:
    enum TPortNumber { pnCustom = 0, pnCOM1, pnCOM2, pnCOM3, pnCOM4 };
    enum TBaudRate { brCustom = 0, br9600 };
    enum TDataBits { db5BITS = 5, db6BITS, db7BITS, db8BITS };
    enum TStopBits { sb1BITS, sb1HALFBITS, sb2BITS };
    enum TParity { ptNONE, ptODD, ptEVEN, ptMARK, ptSPACE };
    enum THwFlowControl { hfNONE, hfNONERTSON, hfRTSCTS };
    enum TSwFlowControl { sfNONE, sfXONXOFF };

    using TReceiveDataEvent =
        std::function<void(QObject *Sender, const char *DataPtr, uint32_t DataSize)>;
    using TPortEvent = std::function<void(QObject *Sender)>;

    explicit TCommPortDriver(QObject *parent = nullptr);
    ~TCommPortDriver() override;

    // open: true when the port is open at the end. Refused when another
    // program holds the device; LastFailure() then says why.
    bool Connect();
    // close: does nothing on a closed port.
    void Disconnect();
    bool Connected() const;
    // Queues exactly the bytes of s for the line, whole or not at all: false
    // on a closed port and when the output queue (OutBufSize) has no room
    // for all of s. Never waits; OnOutputProgress tells when there is room.
    bool SendString(const QByteArray &s);
    // Waits until everything queued is written, giving up after
    // OutputTimeout() without progress; false when something is left or the
    // port closed. For the end, when the port is about to close.
    bool Flush();

    TPortNumber Port() const { return m_port; }
    void SetPort(TPortNumber port);
    QString PortName() const { return m_portName; }
    void SetPortName(const QString &name);
    // The host device that stands for COM3, as the settings name it; empty
    // for the usual /dev/ttyS2.
    QString Com3Device() const { return m_com3Device; }
    void SetCom3Device(const QString &device);
    // The device PortName() names on this host.
    QString HostDevice() const;
    TBaudRate BaudRate() const { return m_baudRate; }
    void SetBaudRate(TBaudRate rate);
    uint32_t BaudRateValue() const { return m_baudRateValue; }
    void SetBaudRateValue(uint32_t value);
    TDataBits DataBits() const { return m_dataBits; }
    void SetDataBits(TDataBits bits);
    TStopBits StopBits() const { return m_stopBits; }
    TParity Parity() const { return m_parity; }
    THwFlowControl HwFlow() const { return m_hwFlow; }
    TSwFlowControl SwFlow() const { return m_swFlow; }
    bool EnableDTROnOpen() const { return m_enableDtrOnOpen; }
    int InBufSize() const { return m_inBufSize; }
    int OutBufSize() const { return m_outBufSize; }
    int PollingDelay() const { return m_pollingDelay; }
    int OutputTimeout() const { return m_outputTimeout; }
    int PacketSize() const { return m_packetSize; }
    bool CheckLineStatus() const { return m_checkLineStatus; }

    // Every byte SendString took since the port opened, and how many of
    // those have left: written to the device and out of the kernel's
    // transmit queue, so that they are on the wire or already at the device.
    quint64 BytesAccepted() const { return m_accepted; }
    quint64 BytesTransmitted() const { return m_transmitted; }

    // Why the last open failed or the port was lost; NoFailure after an
    // open that succeeded.
    const PortFailure &LastFailure() const { return m_failure; }

    TReceiveDataEvent OnReceiveData;
    // Packet mode is off (PacketSize -1), so this never fires.
    TReceiveDataEvent OnReceivePacket;
    // The component closed the port by itself because the device vanished
    // or failed: raised once per loss, after the port is closed, and never
    // for Disconnect.
    TPortEvent OnPortLost;
    // Queued output moved on: there is room in the queue again, and
    // BytesTransmitted() may have grown.
    TPortEvent OnOutputProgress;
    // A read found nothing where the line had announced bytes: another
    // program reads this line too and takes some of them. Raised once per
    // episode: at the first such read since the port opened, or since a
    // minute without one. The port stays open.
    TPortEvent OnLineShared;

private:
    void poll();
    void scheduleNextPoll();
    // Sets the line up and discards what is pending in those directions.
    bool applyLineSetup(QSerialPort::Directions discard);
    // A setting was set on the open port, to a new value or the one it had.
    void reapplyLineSetup(bool changed);
    // Lets what is queued go out at the line's present setup, giving up
    // after OutputTimeout() without progress.
    void drainOutput();
    qint64 kernelOutputQueue() const;
    void onBytesWritten(qint64 bytes);
    // Whether more of what was written has left the kernel's queue; looks
    // again once the rest can have gone, while some is still there.
    bool noteTransmitted();
    void onError(QSerialPort::SerialPortError error);
    bool refuse(PortFailure failure);
    void closeLostPort();

    QSerialPort m_serial;
    DeviceLock m_lock;
    // The device as the host names it, for as long as the port is open.
    QString m_devicePath;
    PortFailure m_failure;
    QTimer m_pollTimer;
    QElapsedTimer m_pollGrid;
    QTimer m_drainTimer;
    quint64 m_accepted = 0;
    quint64 m_written = 0; // handed to the kernel
    quint64 m_transmitted = 0;
    // The last read that found another program's share of the line.
    QElapsedTimer m_lastSplitRead;

    TPortNumber m_port = pnCOM1;
    QString m_portName;
    QString m_com3Device;
    TBaudRate m_baudRate = br9600;
    uint32_t m_baudRateValue = 9600;
    TDataBits m_dataBits = db8BITS;
    TStopBits m_stopBits = sb1BITS;
    TParity m_parity = ptNONE;
    THwFlowControl m_hwFlow = hfNONERTSON;
    TSwFlowControl m_swFlow = sfNONE;
    bool m_enableDtrOnOpen = true;
    int m_inBufSize = 2048;
    int m_outBufSize = 2048;
    int m_pollingDelay = 50;
    int m_outputTimeout = 500;
    int m_packetSize = -1;
    bool m_checkLineStatus = false;
};
