#pragma once

#include "panel_control/panel_control.h"
#include "plant/plant_config.h"
#include "plant/plant_topics.h"
#include "record/plant_record.h"

#include <QMap>
#include <QObject>
#include <QTimer>

#include <memory>

class BrokerLink;
struct RefusalLine;
struct WaitingCommand;

// The panel on the plant's broker: its state out as retained topics, its
// record lines out in the order they were written, commands in through
// PanelControl (the same handlers as the buttons), and Home Assistant's
// discovery. Record lines that come while the connection is down (and those
// the record held from before the bridge) are held, HeldLines::maxLines at
// most, and published at the next connect before any newer line.
// Lives on the panel's thread; the network is BrokerLink's thread, where
// every message is judged as it is read (InboundGate): the panel's thread
// gets one call for whatever waits in the mailbox, and the refusals summed
// up, one line a second for each kind at most.
class PlantBridge : public QObject, private PanelObserver, private RecordFollower
{
    Q_OBJECT
public:
    // panel and record outlive the bridge.
    PlantBridge(PlantConfig config, QByteArray password, PanelControl &panel, PlantRecord &record,
                QObject *parent = nullptr);
    ~PlantBridge() override;

    // false, with *error, when the connection cannot even be tried.
    bool start(QString *error);
    // A clean exit: availability offline, then the connection closed.
    void finish();

    const PlantConfig &config() const { return m_config; }

private:
    void onConnected(const QString &broker, const QString &protocol);
    void onLost(const QString &broker, const QString &reason);
    // The mailbox's call, on the panel's thread.
    void takeMailbox();
    void act(const WaitingCommand &command);
    // The panel refused what the command asked for, and recorded why; the
    // error topic says so too.
    void answer(PanelControl::Result result, const WaitingCommand &command);
    // Whatever the tally has due, and its timer set for what comes next.
    void writeRefusals();
    void writeRefusal(const RefusalLine &line);
    // Home Assistant (re)started: discovery at once, or at the end of the
    // second since the last.
    void discoveryAsked();
    void publishState(const QString &topic, const QByteArray &payload);
    void publishAllState();
    void publishChannel(unsigned channel);
    void publishDiscovery();
    // What waited for the broker, as far as it takes it now: the held record
    // lines in order, then each state topic's latest.
    void publishWaiting();
    void publishHeldLines();
    void publishPendingState();

    // PanelObserver
    void portChanged() override;
    void statusChanged() override;
    void blinkingChanged() override;
    void channelSwitched(unsigned channel, bool on) override;

    // RecordFollower
    void lineWritten(const QString &line) override;

    PlantConfig m_config;
    plant::Topics m_topics;
    PanelControl &m_panel;
    PlantRecord &m_record;
    // What the network thread shares: before the link, whose thread ends
    // before it goes.
    struct Inbound;
    std::unique_ptr<Inbound> m_inbound;
    std::unique_ptr<BrokerLink> m_link;
    HeldLines m_held;
    // Each state topic's latest payload, while the broker is away or behind.
    QMap<QString, QByteArray> m_pendingState;
    QTimer m_refusalTimer;
    QTimer m_discoveryTimer;
    bool m_discoveryAskedAgain = false;
};

// The bridge the settings ask for, started; null when they ask for none, or
// when a setting or the password file is unusable (then one line on stderr
// says why, and the panel runs on without its bridge).
std::unique_ptr<PlantBridge> startPlantBridge(const PlantSettings &settings, PanelControl &panel,
                                              PlantRecord &record);
