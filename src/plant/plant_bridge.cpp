/*
 * Connects the panel to an MQTT broker: it publishes the panel's state, record lines and Home
 * Assistant discovery, and turns accepted messages into panel actions. Messages arrive on the
 * link's network thread, where Inbound's gate judges them. Accepted commands and refusal wakes
 * reach the window's thread through the mailbox's single queued call to takeMailbox, which acts on
 * them and writes refusals. Publishes the link does not take at once wait, the latest per topic in
 * m_pendingState and record lines in order in m_held, until connected or caughtUp sends them.
 * startPlantBridge checks settings and password before building and starting a bridge.
 */
#include "plant/plant_bridge.h"

#include "common/stderr_line.h"
#include "plant/broker_link.h"
#include "plant/command_judge.h"
#include "plant/command_mailbox.h"
#include "plant/discovery.h"
#include "plant/inbound_gate.h"
#include "plant/password_file.h"
#include "plant/refusal_tally.h"
#include "record/record_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSysInfo>

#include <utility>

namespace {

// How long a clean exit waits for the broker to take "offline".
constexpr int finishTimeoutMs = 2000;
// However often Home Assistant says it came, discovery goes out once in it.
constexpr int discoveryQuietMs = 1000;

using By = RefusedMessage::By;

// A refused payload as the record and the error topic quote it.
QString describePayload(const QByteArray &head, qsizetype size)
{
    // A payload longer than its kept head is given by its size alone, e.g. "200 bytes"; otherwise
    // the head itself is quoted.
    return size > head.size() ? QStringLiteral("%1 bytes").arg(size) : quoteBytes(head, 32);
}

void sayAboutBroker(const QString &text)
{
    sayOnStderr(QStringLiteral("mqtt: ") + text);
}

} // namespace

// The mailbox wakes the window's thread with one queued call; the gate is
// the network thread's alone; the tally takes refusals from both.
struct PlantBridge::Inbound
{
    explicit Inbound(PlantBridge *bridge)
        : mailbox([bridge] {
              QMetaObject::invokeMethod(bridge, &PlantBridge::takeMailbox, Qt::QueuedConnection);
          }),
          gate(bridge->m_topics, bridge->m_config.discovery,
               {bridge->m_config.remote, bridge->m_config.remotePerSecond}, mailbox, refusals)
    {}

    RefusalTally refusals;
    CommandMailbox mailbox;
    InboundGate gate;
};

PlantBridge::PlantBridge(PlantConfig config, QByteArray password, PanelControl &panel,
                         PlantRecord &record, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_topics(m_config.id), m_panel(panel),
      m_record(record), m_inbound(std::make_unique<Inbound>(this))
{
    BrokerLink::Options options = BrokerLink::Options::forPlant(
        m_config, QStringLiteral("relaypanel-") + m_config.id, std::move(password));
    // The will makes the broker publish offline on the availability topic when the connection ends
    // without finish.
    options.willTopic = m_topics.availability();
    options.willPayload = plant::offline;
    options.subscriptions = m_topics.commandFilters();
    if (m_config.discovery)
        options.subscriptions << plant::homeAssistantStatus;
    // Called on the network thread; only the gate is touched there.
    options.onMessage = [this](const QString &topic, const QByteArray &payloadHead,
                               qsizetype payloadSize, bool retained) {
        m_inbound->gate.arrive(topic, payloadHead, payloadSize, retained);
    };
    m_link = std::make_unique<BrokerLink>(std::move(options));
    connect(m_link.get(), &BrokerLink::connected, this, &PlantBridge::onConnected);
    connect(m_link.get(), &BrokerLink::lost, this, &PlantBridge::onLost);
    // caughtUp sends the held lines and pending state once the link takes publishes again.
    connect(m_link.get(), &BrokerLink::caughtUp, this, &PlantBridge::publishWaiting);

    m_refusalTimer.setSingleShot(true);
    connect(&m_refusalTimer, &QTimer::timeout, this, &PlantBridge::writeRefusals);
    m_discoveryTimer.setSingleShot(true);
    m_discoveryTimer.setInterval(discoveryQuietMs);
    // When the quiet second ends, one more discovery goes out only if it was asked for meanwhile,
    // and that starts another quiet second.
    connect(&m_discoveryTimer, &QTimer::timeout, this, [this] {
        if (std::exchange(m_discoveryAskedAgain, false))
            discoveryAsked();
    });

    m_panel.addObserver(this);
    // Not connected yet: the lines from before the bridge are the first held.
    m_held = m_record.follow(this);
}

// The registrations are undone before the members, the link among them, are destroyed, so no panel
// or record callback arrives while the members go.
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

void PlantBridge::onConnected(const QString &broker, const QString &protocol)
{
    // Held lines go out first, ahead of anything this connection adds to the record.
    publishHeldLines();
    const QString connection = QStringLiteral("%1 (%2)").arg(broker, protocol);
    sayAboutBroker(QStringLiteral("connected to %1 as %2").arg(connection, m_config.id));
    m_record.mqttConnected(connection);
    // The broker may have forgotten every retained message since the last
    // connection: everything again.
    publishPendingState();
    // Pending state is flushed first; while any of it is left, publishState queues behind it
    // instead of overtaking.
    publishAllState();
    if (m_config.discovery)
        publishDiscovery();
}

void PlantBridge::onLost(const QString &broker, const QString &reason)
{
    sayAboutBroker(QStringLiteral("%1 (as %2): %3; the panel works on, trying again at growing "
                                  "intervals")
                       .arg(broker, m_config.id, reason));
    m_record.mqttLost(broker, reason);
}

void PlantBridge::takeMailbox()
{
    // take empties the mailbox and clears its full flag, so a message arriving while these
    // commands run wakes this thread again.
    const CommandMailbox::Contents contents = m_inbound->mailbox.take();
    for (const WaitingCommand &command : contents.commands)
        act(command);
    if (contents.homeAssistantOnline)
        discoveryAsked();
    // Acting may have refused too (no port open).
    writeRefusals();
}

void PlantBridge::act(const WaitingCommand &command)
{
    const QString cause = QStringLiteral("mqtt ") + command.topic;
    const CommandVerdict &verdict = command.verdict;
    using Action = CommandVerdict::Action;
    switch (verdict.action) {
    case Action::None:
        return;
    case Action::Grab:
        // Each action's result goes to answer, which reports the panel's refusals on the error
        // topic.
        return answer(m_panel.grabPort(cause), command);
    case Action::Release:
        return answer(m_panel.releasePort(cause), command);
    case Action::SwitchOn:
    case Action::SwitchOff:
        return answer(
            m_panel.switchChannel(verdict.channel, verdict.action == Action::SwitchOn, cause),
            command);
    }
}

void PlantBridge::answer(PanelControl::Result result, const WaitingCommand &command)
{
    const auto panelRefused = [&](const QString &rule) {
        // The panel's record has the refusal already.
        m_link->publish(m_topics.error(),
                        QStringLiteral("%1 %2: %3")
                            .arg(command.topic, quoteBytes(command.payloadHead, 32), rule)
                            .toUtf8(),
                        false);
    };
    switch (result) {
    // A released port becomes a bridge refusal in the tally; the writeRefusals at the end of
    // takeMailbox writes it.
    case PanelControl::Result::PortReleased:
        m_inbound->refusals.add({By::Bridge,
                                 command.topic,
                                 QStringLiteral("the port is released: nothing was sent"),
                                 command.payloadHead,
                                 command.payloadHead.size(),
                                 {},
                                 false});
        return;
    case PanelControl::Result::RemoteOff:
        return panelRefused(QStringLiteral("remote=off: only the window switches"));
    case PanelControl::Result::TooFast:
        return panelRefused(QStringLiteral("remote_per_second: too many commands on this channel "
                                           "in the last second; nothing was sent"));
    case PanelControl::Result::Done:
    case PanelControl::Result::NoSuchChannel:
    case PanelControl::Result::NotANumber:
        return;
    }
}

void PlantBridge::writeRefusals()
{
    // nextMs stays -1 unless takeDue reports a wait until more lines are due; the single-shot
    // timer then calls this again after that wait.
    qint64 nextMs = -1;
    for (const RefusalLine &line : m_inbound->refusals.takeDue(&nextMs))
        writeRefusal(line);
    if (nextMs >= 0)
        m_refusalTimer.start(int(nextMs));
    else
        m_refusalTimer.stop();
}

void PlantBridge::writeRefusal(const RefusalLine &line)
{
    const RefusedMessage &r = line.refusal;
    // The empty retained publish removes the refused retained command from the broker before the
    // refusal is reported.
    if (line.clearRetained)
        m_link->publish(r.topic, QByteArray(), true);
    QString said;
    // A single refusal is quoted with its payload; several are summed, either per topic and reason
    // or, when lumped, as one line under base/#.
    if (line.count == 1) {
        said = QStringLiteral("%1 %2: %3")
                   .arg(r.topic, describePayload(r.payloadHead, r.payloadSize), r.reason);
        if (r.by == By::Rule)
            m_record.ruleRefused(r.asked, QStringLiteral("mqtt ") + r.topic, r.reason);
        else
            m_record.mqttRefused(said);
    } else if (line.lumped) {
        // For id lab this is relaypanel/lab/#.
        const QString topics = m_topics.base() + QLatin1Char('#');
        const QString reason = QStringLiteral("other topics or reasons than those summed up on "
                                              "their own");
        said = QStringLiteral("refused ") + commandsInLastSecond(line.count, topics, reason);
        m_record.mqttRefusedMany(line.count, topics, reason);
    } else {
        said = QStringLiteral("refused ") + commandsInLastSecond(line.count, r.topic, r.reason);
        if (r.by == By::Rule)
            m_record.ruleRefusedMany(line.count, r.topic, r.reason);
        else
            m_record.mqttRefusedMany(line.count, r.topic, r.reason);
    }
    // In every case the same words go to the error topic, not retained.
    m_link->publish(m_topics.error(), said.toUtf8(), false);
}

void PlantBridge::discoveryAsked()
{
    // Within the quiet second after a discovery, a request is only remembered, and the timer's
    // handler sends it when the second ends.
    if (m_discoveryTimer.isActive()) {
        m_discoveryAskedAgain = true;
        return;
    }
    publishDiscovery();
    m_discoveryTimer.start();
}

void PlantBridge::publishState(const QString &topic, const QByteArray &payload)
{
    // Only a topic's latest state matters: while the broker is away or
    // behind, it waits here, replacing the one before. Behind others that
    // wait, it waits too, so that an older one never follows it.
    if (m_pendingState.isEmpty() && m_link->publish(topic, payload, true))
        return;
    m_pendingState.insert(topic, payload);
}

void PlantBridge::lineWritten(const QString &line)
{
    // In order: behind held lines, a line is held too.
    if (m_held.isEmpty() && m_link->publish(m_topics.record(), line.toUtf8(), false))
        return;
    m_held.hold(line);
}

void PlantBridge::publishWaiting()
{
    publishHeldLines();
    publishPendingState();
}

void PlantBridge::publishHeldLines()
{
    while (!m_held.lines.isEmpty()) {
        // Stops at the first publish the link does not take, leaving that line first, so the order
        // holds on the next try.
        if (!m_link->publish(m_topics.record(), m_held.lines.constFirst().toUtf8(), false))
            return; // the rest when the broker has caught up
        m_held.lines.removeFirst();
    }
    // beyond is cleared only once the gap line is taken, so a gap line the link does not take is
    // tried again next time.
    if (m_held.beyond > 0) {
        const QByteArray gap = recordLine(
            QDateTime::currentDateTime(), QStringLiteral("gap"),
            QStringLiteral("%1 lines not published").arg(m_held.beyond));
        if (m_link->publish(m_topics.record(), gap.chopped(1), false))
            m_held.beyond = 0;
    }
}

void PlantBridge::publishPendingState()
{
    // Stops at the first publish the link does not take and keeps the rest; erase returns the next
    // entry.
    for (auto it = m_pendingState.begin(); it != m_pendingState.end();) {
        if (!m_link->publish(it.key(), it.value(), true))
            return;
        it = m_pendingState.erase(it);
    }
}

void PlantBridge::publishAllState()
{
    publishState(m_topics.availability(), plant::online);
    // The remote setting goes out lowercased, unlike the channels' states.
    publishState(m_topics.remote(), plant::onOff(m_panel.remoteAllowed()).toLower());
    // The port, blinking and channel 12 go out through the same handlers that panel changes call.
    portChanged();
    blinkingChanged();
    statusChanged();
}

void PlantBridge::publishChannel(unsigned channel)
{
    // A negative state publishes nothing, leaving the broker's retained state as it was.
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
    // The blinking topic takes true or false, not the channels' words.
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
    // The machine's host name goes to the settings check, just as the probe passes its own
    // hostName.
    std::optional<PlantConfig> config = checkPlantSettings(settings, QSysInfo::machineHostName(),
                                                           &error);
    if (!config) {
        // As in the probe, no config with an empty error gives no message and no bridge.
        if (!error.isEmpty())
            sayAboutBroker(QStringLiteral("no bridge: %1").arg(error));
        return nullptr;
    }
    QByteArray password;
    if (!config->passwordFile.isEmpty()
        && !readPasswordFile(config->passwordFile, &password, &error)) {
        sayAboutBroker(QStringLiteral("no bridge: refusing %1 %2: %3")
                           .arg(config->passwordSource, config->passwordFile, error));
        return nullptr;
    }
    auto bridge = std::make_unique<PlantBridge>(std::move(*config), std::move(password), panel,
                                                record);
    // A bridge that cannot start is destroyed on return, and its destructor undoes its observer
    // and follower registrations.
    if (!bridge->start(&error)) {
        sayAboutBroker(QStringLiteral("no bridge: %1").arg(error));
        return nullptr;
    }
    return bridge;
}
