#pragma once

#include "bus/panel_control.h"
#include "plant/plant_config.h"
#include "plant/plant_topics.h"

#include <QObject>

#include <memory>

class BrokerLink;
class SwitchingRecord;

// The panel on the plant's broker: its state out as retained topics, its
// record lines out as they are written, commands in through PanelControl
// (the same handlers as the buttons), and Home Assistant's discovery.
// Lives on the window's thread; the network is BrokerLink's thread.
class PlantBridge : public QObject, private PanelObserver
{
    Q_OBJECT
public:
    // panel and record outlive the bridge.
    PlantBridge(PlantConfig config, QByteArray password, PanelControl &panel,
                SwitchingRecord &record, QObject *parent = nullptr);
    ~PlantBridge() override;

    // false, with *error, when the connection cannot even be tried.
    bool start(QString *error);
    // A clean exit: availability offline, then the connection closed.
    void finish();

    const PlantConfig &config() const { return m_config; }

private:
    void onConnected();
    void onLost(const QString &reason);
    void onMessage(const QString &topic, const QByteArray &payloadHead, qsizetype payloadSize,
                   bool retained);
    void refuse(const QString &topic, const QByteArray &payloadHead, qsizetype payloadSize,
                const QString &reason);
    void publishState(const QString &topic, const QByteArray &payload);
    void publishAllState();
    void publishChannel(unsigned channel);
    void publishDiscovery();

    // PanelObserver
    void portChanged() override;
    void statusChanged() override;
    void blinkingChanged() override;
    void channelSwitched(unsigned channel, bool on) override;

    PlantConfig m_config;
    plant::Topics m_topics;
    PanelControl &m_panel;
    SwitchingRecord &m_record;
    std::unique_ptr<BrokerLink> m_link;
};

// The bridge the settings ask for, started; null when they ask for none, or
// when a setting or the password file is unusable (then one line on stderr
// says why, and the panel runs on without its bridge).
std::unique_ptr<PlantBridge> startPlantBridge(const Settings &settings, PanelControl &panel,
                                              SwitchingRecord &record);
