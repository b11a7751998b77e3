#pragma once

#include "common/flood_tally.h"
#include "record/plant_record.h"
#include "record/record_entry.h"
#include "record/record_events.h"

#include <QDateTime>
#include <QList>

#include <map>

class RecordSink;

// The record's lines: each event becomes one "TIMESTAMP EVENT DETAIL" line,
// handed to the sink (the record file, the journal) when there is one and to
// every follower. Every entry names the device the panel has or last had;
// a send also names its command, channel, state and cause.
class SwitchingRecord : public RecordEvents, public PlantRecord
{
public:
    // sink may be null: the lines then only reach the followers.
    explicit SwitchingRecord(RecordSink *sink = nullptr);

    // The device the entries name until the first grab: the configured port.
    void setConfiguredDevice(const QString &device) { m_device = device; }

    // Whether the lines written while nobody follows are held for the first
    // follower (at most HeldLines::maxLines, then only counted): on before
    // the first line when a bridge is to be loaded, so that it publishes the
    // lines from the start; off, dropping those held, when it will not come.
    void holdLinesForFollower(bool hold);

    // Any event of the record's vocabulary, with its detail and the fields
    // beside it.
    void write(const QString &event, const QString &detail, QList<RecordField> fields = {});

    void started(const QString &program, const QString &version);

    void grabbed(const QString &device, const QString &cause) override;
    void refused(const QString &device, const QString &reason) override;
    void released(const QString &device, const QString &cause) override;
    void lost(const QString &device, const QString &reason) override;
    void sent(const QByteArray &command, const QString &cause, bool delivered) override;
    // Past sendsToldPerSecond a second on one channel for one caller, one
    // line a second sums the flood up.
    void remoteSent(const QByteArray &command, const QString &cause, bool delivered) override;
    void withheld(const QByteArray &command, const QString &cause, const QString &why) override;
    // RecordEvents and PlantRecord alike.
    void ruleRefused(const QString &asked, const QString &cause, const QString &rule) override;
    void lineStuck(const QString &device, int ms) override;
    void lineShared(const QString &device) override;
    void received(const QByteArray &chunk) override;
    void statusShown(const QString &text, StatusOrigin origin) override;
    void intervalSet(int channel, uint32_t ms) override;
    void intervalRejected(int channel, const QString &typed, const QString &message) override;
    void blinkStarted(uint32_t interval11, uint32_t interval10) override;
    void blinkSent(int channel, const QByteArray &command) override;
    void blinkStopped() override;
    void exited(const QString &how) override;
    // What an error box would have said, where there is nobody to see one.
    void errorShown(const QString &text);

    // PlantRecord
    void mqttConnected(const QString &broker) override;
    void mqttLost(const QString &broker, const QString &reason) override;
    void mqttRefused(const QString &detail) override;
    void mqttRefusedMany(qint64 count, const QString &topic, const QString &reason) override;
    void ruleRefusedMany(qint64 count, const QString &topic, const QString &rule) override;
    HeldLines follow(RecordFollower *follower) override;
    void unfollow(RecordFollower *follower) override;

private:
    struct BlinkTally
    {
        explicit BlinkTally(int channel) : channel(channel) {}
        int channel;
        qint64 commands = 0;
        QByteArray last;
    };
    BlinkTally &tally(int channel);
    // A send line; notSent is why the command did not go out, empty if it did.
    // summed: how many sends of its channel and cause the line stands for,
    // this one the last; 0 for itself alone.
    void sendLine(const QByteArray &command, const QString &cause, const QString &notSent,
                  qint64 summed = 0);
    void sumSendsUp(const QString &kind, qint64 count);

    RecordSink *m_sink;
    QString m_device;
    bool m_everGrabbed = false;
    QList<RecordFollower *> m_followers;
    bool m_holding = false;
    HeldLines m_held;
    // A flood of a remote caller's sends on one channel (a broker's or a bus
    // script's commands as fast as they come) would fill the disk line by
    // line: past the first sendsToldPerSecond, one line a second sums them.
    static constexpr int sendsToldPerSecond = 10;
    struct LastSend
    {
        QByteArray command;
        QString cause;
        QString notSent;
    };
    FloodTally m_sendFloods;
    std::map<QString, LastSend> m_lastSends; // by channel and cause
    BlinkTally m_blink11 = BlinkTally(11);
    BlinkTally m_blink10 = BlinkTally(10);
    QDateTime m_lastTime;
};
