/*
 * Wraps a libmosquitto client whose network loop runs on its own thread once constructed. The
 * callbacks run on that thread and update the connection flag, the count of unacknowledged
 * subscriptions and the list of received messages under m_mutex; the wait functions poll the same
 * state under that mutex while letting the Qt event loop run. On every successful connect the
 * client subscribes to all its topics again. retainedMessages builds a short-lived client to
 * collect what a broker holds retained under a filter.
 */
#include "mqtt_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <mosquitto.h>

MqttClient::MqttClient(quint16 port, const QStringList &subscriptions, const Login &login)
    : m_subscriptions(subscriptions)
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
    // Clean session, with this as the user data that each callback casts back.
    m_mosq = mosquitto_new(nullptr, true, this);
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!login.user.isEmpty())
        mosquitto_username_pw_set(m_mosq, login.user.toUtf8().constData(),
                                  login.password.toUtf8().constData());
    if (!login.caFile.isEmpty())
        mosquitto_tls_set(m_mosq, login.caFile.toLocal8Bit().constData(), nullptr, nullptr, nullptr,
                          nullptr);
    // A failed connect leaves the state untouched; on success the pending count is reset before
    // subscribing, all at QoS 1, so waitConnected waits for every acknowledgement after a
    // reconnect too.
    mosquitto_connect_callback_set(m_mosq, [](mosquitto *m, void *self, int rc) {
        auto *c = static_cast<MqttClient *>(self);
        if (rc != 0)
            return;
        std::lock_guard<std::mutex> lock(c->m_mutex);
        c->m_pendingSubscriptions = int(c->m_subscriptions.size());
        c->m_connected = true;
        for (const QString &s : std::as_const(c->m_subscriptions))
            mosquitto_subscribe(m, nullptr, s.toUtf8().constData(), 1);
    });
    mosquitto_subscribe_callback_set(m_mosq, [](mosquitto *, void *self, int, int, const int *) {
        auto *c = static_cast<MqttClient *>(self);
        std::lock_guard<std::mutex> lock(c->m_mutex);
        --c->m_pendingSubscriptions;
    });
    mosquitto_disconnect_callback_set(m_mosq, [](mosquitto *, void *self, int) {
        auto *c = static_cast<MqttClient *>(self);
        std::lock_guard<std::mutex> lock(c->m_mutex);
        c->m_connected = false;
    });
    // Every message is kept, in arrival order and with its retain flag, until clear().
    mosquitto_message_callback_set(m_mosq, [](mosquitto *, void *self, const mosquitto_message *m) {
        auto *c = static_cast<MqttClient *>(self);
        std::lock_guard<std::mutex> lock(c->m_mutex);
        c->m_messages.append({QString::fromUtf8(m->topic),
                              QByteArray(static_cast<const char *>(m->payload), m->payloadlen),
                              m->retain});
    });
    // Reconnects after a fixed one second, with no growing backoff.
    mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
    // Keepalive 30 s; the connection itself is made by the loop thread started on the next line.
    mosquitto_connect_async(m_mosq, "127.0.0.1", port, 30);
    mosquitto_loop_start(m_mosq);
}

MqttClient::~MqttClient()
{
    mosquitto_disconnect(m_mosq);
    // Waits for the loop thread to end on its own instead of forcing it.
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
}

bool MqttClient::waitUntil(const std::function<bool()> &condition, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The condition runs with m_mutex held, so it reads the members directly and must not
            // lock again.
            if (condition())
                return true;
        }
        if (deadline.hasExpired())
            return false;
        // The panel may be in this process: its events must go on.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool MqttClient::waitConnected(int timeoutMs)
{
    // Both are required, so a test can publish knowing every subscription is in place.
    return waitUntil([this] { return m_connected && m_pendingSubscriptions == 0; }, timeoutMs);
}

bool MqttClient::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    int mid = 0;
    // QoS 1; true means libmosquitto accepted the message, not that the broker got it.
    return mosquitto_publish(m_mosq, &mid, topic.toUtf8().constData(), int(payload.size()),
                             payload.constData(), 1, retain)
           == MOSQ_ERR_SUCCESS;
}

QList<MqttClient::Message> MqttClient::messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

bool MqttClient::waitFor(const QString &topic, const QByteArray &payload, int timeoutMs) const
{
    return waitUntil(
        [&] {
            for (const Message &m : m_messages)
                if (m.topic == topic && m.payload == payload)
                    return true;
            return false;
        },
        timeoutMs);
}

bool MqttClient::waitForContaining(const QString &topic, const QByteArray &part,
                                   int timeoutMs) const
{
    return waitUntil(
        [&] {
            for (const Message &m : m_messages)
                if (m.topic == topic && m.payload.contains(part))
                    return true;
            return false;
        },
        timeoutMs);
}

QByteArray MqttClient::last(const QString &topic) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Searches from the newest, so the latest payload on the topic wins; empty when none came.
    for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it)
        if (it->topic == topic)
            return it->payload;
    return {};
}

void MqttClient::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

QList<MqttClient::Message> retainedMessages(quint16 port, const QString &filter,
                                            const MqttClient::Login &login)
{
    // The broker sends the retained messages right after the subscription's
    // acknowledgement, and in order: a marker published after that comes
    // after them.
    const QString marker = QStringLiteral("relaypanel-test/marker");
    MqttClient client(port, {filter, marker}, login);
    // Any failure here, including the marker never coming back, gives an empty list, the same as
    // no retained messages.
    if (!client.waitConnected() || !client.publish(marker, "end") || !client.waitFor(marker, "end"))
        return {};
    QList<MqttClient::Message> retained;
    for (const MqttClient::Message &m : client.messages())
        if (m.retained && m.topic != marker)
            retained << m;
    return retained;
}
