#include "plant/plant_bridge.h"

#include "common/stderr_line.h"
#include "plant/broker_link.h"
#include "plant/command_judge.h"
#include "plant/discovery.h"
#include "plant/password_file.h"
#include "record/record_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSysInfo>

#include <utility>

namespace {

// How long a clean exit waits for the broker to take "offline".
constexpr int finishTimeoutMs = 2000;

void sayAboutBroker(const QString &text)
{
    sayOnStderr(QStringLiteral("mqtt: ") + text);
}

} // namespace

PlantBridge::PlantBridge(PlantConfig config, QByteArray password, PanelControl &panel,
                         PlantRecord &record, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_topics(m_config.id), m_panel(panel),
      m_record(record)
{
    BrokerLink::Options options;
    options.broker = m_config.broker;
    options.clientId = QStringLiteral("relaypanel-") + m_config.id;
    if (!password.isEmpty() || !m_config.broker.user.isEmpty())
        options.user = m_config.user();
    options.password = std::move(password);
    options.caFile = m_config.caFile;
    options.willTopic = m_topics.availability();
    options.willPayload = plant::offline;
    options.subscriptions = m_topics.commandFilters();
    if (m_config.discovery)
        options.subscriptions << plant::homeAssistantStatus;
    m_link = std::make_unique<BrokerLink>(std::move(options));
    connect(m_link.get(), &BrokerLink::connected, this, &PlantBridge::onConnected);
    connect(m_link.get(), &BrokerLink::lost, this, &PlantBridge::onLost);
    connect(m_link.get(), &BrokerLink::messageArrived, this, &PlantBridge::onMessage);

    m_panel.addObserver(this);
    // Not connected yet: the lines from before the bridge are the first held.
    m_held = m_record.follow(this);
}

PlantBridge::~PlantBridge()
{
    m_record.unfollow(this);
    m_panel.removeObserver(this);
}

bool PlantBridge::start(QString *error)
{
    return m_link->start(error);
}

void PlantBridge::finish()
{
    m_link->finish(m_topics.availability(), plant::offline, finishTimeoutMs);
}

void PlantBridge::onConnected()
{
    publishHeldLines();
    m_record.mqttConnected(m_config.broker.display());
    // The broker may have forgotten every retained message since the last
    // connection: everything again.
    publishAllState();
    if (m_config.discovery)
        publishDiscovery();
}

void PlantBridge::onLost(const QString &reason)
{
    const QString broker = m_config.broker.display();
    sayAboutBroker(QStringLiteral("%1 (as %2): %3; the panel works on, trying again at growing "
                                  "intervals")
                       .arg(broker, m_config.id, reason));
    m_record.mqttLost(broker, reason);
}

void PlantBridge::onMessage(const QString &topic, const QByteArray &payloadHead,
                            qsizetype payloadSize, bool retained)
{
    if (topic == plant::homeAssistantStatus) {
        if (payloadHead == plant::online && m_config.discovery)
            publishDiscovery();
        return;
    }
    const CommandVerdict verdict = judgeCommand(m_topics, topic, payloadHead, payloadSize,
                                                retained);
    const QString cause = QStringLiteral("mqtt ") + topic;
    using Action = CommandVerdict::Action;
    switch (verdict.action) {
    case Action::None:
        // A retained command would be refused again at every reconnect, and
        // by every panel that comes: it is taken off the broker.
        if (retained && payloadSize > 0) {
            m_link->publish(topic, QByteArray(), true);
            refuse(topic, payloadHead, payloadSize,
                   verdict.reason + QStringLiteral("; cleared from the broker"));
            return;
        }
        refuse(topic, payloadHead, payloadSize, verdict.reason);
        return;
    case Action::Grab:
        return answer(m_panel.grabPort(cause), topic, payloadHead, payloadSize);
    case Action::Release:
        return answer(m_panel.releasePort(cause), topic, payloadHead, payloadSize);
    case Action::SwitchOn:
    case Action::SwitchOff:
        return answer(
            m_panel.switchChannel(verdict.channel, verdict.action == Action::SwitchOn, cause),
            topic, payloadHead, payloadSize);
    }
}

void PlantBridge::answer(PanelControl::Result result, const QString &topic,
                         const QByteArray &payloadHead, qsizetype payloadSize)
{
    switch (result) {
    case PanelControl::Result::PortReleased:
        return refuse(topic, payloadHead, payloadSize,
                      QStringLiteral("the port is released: nothing was sent"));
    case PanelControl::Result::RemoteOff:
        // The panel's record has the refusal already.
        return m_link->publish(m_topics.error(),
                               QStringLiteral("%1 %2: remote=off: only the window switches")
                                   .arg(topic, quoteBytes(payloadHead, 32))
                                   .toUtf8(),
                               false);
    case PanelControl::Result::TooFast:
        return m_link->publish(
            m_topics.error(),
            QStringLiteral("%1 %2: remote_per_second: too many commands on this channel in the "
                           "last second; nothing was sent")
                .arg(topic, quoteBytes(payloadHead, 32))
                .toUtf8(),
            false);
    case PanelControl::Result::Done:
    case PanelControl::Result::NoSuchChannel:
    case PanelControl::Result::NotANumber:
        return;
    }
}

void PlantBridge::refuse(const QString &topic, const QByteArray &payloadHead, qsizetype payloadSize,
                         const QString &reason)
{
    const QString payload = payloadSize > payloadHead.size()
                                ? QStringLiteral("%1 bytes").arg(payloadSize)
                                : quoteBytes(payloadHead, 32);
    const QString detail = QStringLiteral("%1 %2: %3").arg(topic, payload, reason);
    m_record.mqttRefused(detail);
    m_link->publish(m_topics.error(), detail.toUtf8(), false);
}

void PlantBridge::publishState(const QString &topic, const QByteArray &payload)
{
    m_link->publish(topic, payload, true);
}

void PlantBridge::lineWritten(const QString &line)
{
    if (m_link->isConnected())
        m_link->publish(m_topics.record(), line.toUtf8(), false);
    else
        m_held.hold(line);
}

void PlantBridge::publishHeldLines()
{
    const HeldLines held = std::exchange(m_held, {});
    for (const QString &line : held.lines)
        m_link->publish(m_topics.record(), line.toUtf8(), false);
    if (held.beyond > 0) {
        const QByteArray gap = recordLine(
            QDateTime::currentDateTime(), QStringLiteral("gap"),
            QStringLiteral("%1 lines not published").arg(held.beyond));
        m_link->publish(m_topics.record(), gap.chopped(1), false);
    }
}

void PlantBridge::publishAllState()
{
    publishState(m_topics.availability(), plant::online);
    publishState(m_topics.remote(), plant::onOff(m_panel.remoteAllowed()).toLower());
    portChanged();
    blinkingChanged();
    statusChanged();
}

void PlantBridge::publishChannel(unsigned channel)
{
    const int state = m_panel.channelState(channel);
    if (state >= 0)
        publishState(m_topics.channel(channel), plant::onOff(state == 1));
}

void PlantBridge::publishDiscovery()
{
    for (const DiscoveryConfig &config :
         discoveryConfigs(m_config.id, QCoreApplication::applicationVersion()))
        publishState(config.topic, config.json);
}

void PlantBridge::portChanged()
{
    publishState(m_topics.port(), m_panel.portOpen() ? plant::portOpen : plant::portReleased);
}

void PlantBridge::statusChanged()
{
    const int state = m_panel.channel12();
    if (state >= 0)
        publishState(m_topics.channel(12), plant::onOff(state == 1));
}

void PlantBridge::blinkingChanged()
{
    const bool blinking = m_panel.blinking();
    publishState(m_topics.blinking(), blinking ? QByteArray("true") : QByteArray("false"));
    // Ticks are not published one by one: where they left the channels is.
    if (!blinking) {
        for (unsigned channel : switchableChannels)
            publishChannel(channel);
    }
}

void PlantBridge::channelSwitched(unsigned channel, bool on)
{
    publishState(m_topics.channel(channel), plant::onOff(on));
}

std::unique_ptr<PlantBridge> startPlantBridge(const PlantSettings &settings, PanelControl &panel,
                                              PlantRecord &record)
{
    QString error;
    std::optional<PlantConfig> config = checkPlantSettings(settings, QSysInfo::machineHostName(),
                                                           &error);
    if (!config) {
        if (!error.isEmpty())
            sayAboutBroker(QStringLiteral("no bridge: %1").arg(error));
        return nullptr;
    }
    QByteArray password;
    if (!config->passwordFile.isEmpty()
        && !readPasswordFile(config->passwordFile, &password, &error)) {
        sayAboutBroker(QStringLiteral("no bridge: refusing the password file %1: %2")
                           .arg(config->passwordFile, error));
        return nullptr;
    }
    auto bridge = std::make_unique<PlantBridge>(std::move(*config), std::move(password), panel,
                                                record);
    if (!bridge->start(&error)) {
        sayAboutBroker(QStringLiteral("no bridge: %1").arg(error));
        return nullptr;
    }
    return bridge;
}
