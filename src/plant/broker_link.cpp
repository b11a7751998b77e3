#include "plant/broker_link.h"

#include <QMetaObject>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace {

constexpr int maxRetrySeconds = 30;
// How long the network thread's loop waits on its socket before it looks at
// whether it is asked to stop. A publish wakes it at once.
constexpr int loopWaitMs = 250;

void initialiseLibraryOnce()
{
    // A static's first use runs once, whichever thread comes first; unlike
    // std::call_once it needs no thread-local storage, so the program keeps
    // no direct tie to the dynamic loader.
    static const int initialised = mosquitto_lib_init();
    Q_UNUSED(initialised)
}

} // namespace

BrokerLink::BrokerLink(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    initialiseLibraryOnce();
    // A clean session: nothing queued for the panel during an outage is
    // delivered later.
    m_mosq = mosquitto_new(m_options.clientId.toUtf8().constData(), true, this);
}

BrokerLink::~BrokerLink()
{
    stop();
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

bool BrokerLink::start(QString *error)
{
    if (!m_mosq) {
        *error = QStringLiteral("libmosquitto could not make a client");
        return false;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // publish() from the window's thread only queues; the network thread
    // writes.
    mosquitto_threaded_set(m_mosq, true);
    mosquitto_connect_callback_set(m_mosq, &BrokerLink::onConnect);
    mosquitto_message_callback_set(m_mosq, &BrokerLink::onMessage);
    mosquitto_publish_callback_set(m_mosq, &BrokerLink::onPublish);
    mosquitto_log_callback_set(m_mosq, &BrokerLink::onLog);

    const QByteArray willTopic = m_options.willTopic.toUtf8();
    int rc = mosquitto_will_set(m_mosq, willTopic.constData(), int(m_options.willPayload.size()),
                                m_options.willPayload.constData(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !m_options.user.isEmpty()) {
        rc = mosquitto_username_pw_set(
            m_mosq, m_options.user.toUtf8().constData(),
            m_options.password.isEmpty() ? nullptr : m_options.password.constData());
    }
    if (rc == MOSQ_ERR_SUCCESS && m_options.broker.tls) {
        const QByteArray ca = m_options.caFile.toLocal8Bit();
        // Without a CA file, the system's store; never without verifying.
        rc = mosquitto_tls_set(m_mosq, ca.isEmpty() ? nullptr : ca.constData(),
                               ca.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr,
                               nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(m_mosq, 1, "tlsv1.2", nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_insecure_set(m_mosq, false);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = QString::fromUtf8(mosquitto_strerror(rc));
        return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

bool BrokerLink::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    if (!m_connected)
        return false;
    if (m_unacknowledged >= maxUnacknowledged) {
        // Said before the count is looked at again: an acknowledgement that
        // comes between the two sees it, and caughtUp() is not missed.
        m_refusedWhileBehind = true;
        if (m_unacknowledged >= maxUnacknowledged)
            return false;
    }
    if (mosquitto_publish_v5(m_mosq, nullptr, topic.toUtf8().constData(), int(payload.size()),
                             payload.constData(), 1, retain, nullptr)
        != MOSQ_ERR_SUCCESS)
        return false;
    ++m_unacknowledged;
    return true;
}

void BrokerLink::finish(const QString &topic, const QByteArray &payload, int timeoutMs)
{
    if (m_connected && m_thread.joinable()) {
        m_finishing = true;
        int mid = 0;
        if (mosquitto_publish_v5(m_mosq, &mid, topic.toUtf8().constData(), int(payload.size()),
                                 payload.constData(), 1, true, nullptr)
            == MOSQ_ERR_SUCCESS) {
            ++m_unacknowledged;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_acknowledged.count(mid) > 0 || !m_up; });
        }
    }
    stop();
}

void BrokerLink::stop()
{
    // Set under the lock that the retry sleep checks it under: otherwise the
    // wake-up could fall between its check and its wait, and be lost.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_connected = false;
}

void BrokerLink::sleepBeforeRetry(int seconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_stop.load(); });
}

void BrokerLink::run()
{
    const QByteArray host = m_options.broker.host.toUtf8();
    int retrySeconds = 1;
    bool outageReported = false;
    while (!m_stop) {
        m_failure = {};
        takeLibraryError();
        errno = 0;
        int rc = mosquitto_connect_bind_async(m_mosq, host.constData(), m_options.broker.port,
                                              m_options.keepaliveSeconds, nullptr);
        while (rc == MOSQ_ERR_SUCCESS && !m_stop)
            rc = mosquitto_loop(m_mosq, loopWaitMs, 1);
        m_failure.errnoValue = errno;
        if (m_stop)
            break;
        m_failure.result = rc;
        m_failure.libraryError = takeLibraryError();
        if (wentDown()) {
            outageReported = false;
            retrySeconds = 1;
        }
        if (!outageReported) {
            outageReported = true;
            const QString reason = describeBrokerFailure(m_failure);
            QMetaObject::invokeMethod(
                this,
                [this, reason] {
                    m_connected = false;
                    emit lost(reason);
                },
                Qt::QueuedConnection);
        }
        sleepBeforeRetry(retrySeconds);
        retrySeconds = std::min(retrySeconds * 2, maxRetrySeconds);
    }
    if (wentDown()) {
        // The DISCONNECT tells the broker the exit is clean: no will.
        mosquitto_disconnect(m_mosq);
        for (int i = 0; i < 8 && mosquitto_loop(m_mosq, loopWaitMs, 1) == MOSQ_ERR_SUCCESS; ++i) {}
    }
}

void BrokerLink::onConnect(mosquitto *mosq, void *self, int code)
{
    auto *link = static_cast<BrokerLink *>(self);
    if (code != 0) {
        link->m_failure.connack = code;
        return;
    }
    // What a connection before this one left unacknowledged is sent again
    // or forgotten; either way it no longer holds new messages back.
    link->m_unacknowledged = 0;
    for (const QString &filter : std::as_const(link->m_options.subscriptions)) {
        // Retain as published: a command's retain flag is seen as it was
        // sent, so a retained one is never taken for a live one.
        mosquitto_subscribe_v5(mosq, nullptr, filter.toUtf8().constData(), 1,
                               MQTT_SUB_OPT_NO_LOCAL | MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
    }
    link->m_up = true;
    QMetaObject::invokeMethod(
        link,
        [link] {
            link->m_connected = true;
            emit link->connected();
        },
        Qt::QueuedConnection);
}

void BrokerLink::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *link = static_cast<BrokerLink *>(self);
    if (!link->m_options.onMessage)
        return;
    const qsizetype size = message->payloadlen;
    const QByteArray head(static_cast<const char *>(message->payload),
                          std::min(size, maxPayloadKept));
    link->m_options.onMessage(QString::fromUtf8(message->topic), head, size, message->retain);
}

void BrokerLink::onPublish(mosquitto *, void *self, int mid)
{
    auto *link = static_cast<BrokerLink *>(self);
    const int left = --link->m_unacknowledged;
    if (left <= maxUnacknowledged / 2 && link->m_refusedWhileBehind.exchange(false)) {
        QMetaObject::invokeMethod(
            link, [link] { emit link->caughtUp(); }, Qt::QueuedConnection);
    }
    if (!link->m_finishing)
        return;
    {
        std::lock_guard<std::mutex> lock(link->m_mutex);
        link->m_acknowledged.insert(mid);
    }
    link->m_wake.notify_all();
}

bool BrokerLink::wentDown()
{
    bool wasUp = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wasUp = m_up.exchange(false);
    }
    // A finish() waiting for its acknowledgement waits no longer.
    if (wasUp)
        m_wake.notify_all();
    return wasUp;
}

QString BrokerLink::takeLibraryError()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_libraryError, {});
}

// On whichever thread libmosquitto logs from: the window's thread too,
// inside publish().
void BrokerLink::onLog(mosquitto *, void *self, int level, const char *text)
{
    if (!(level & MOSQ_LOG_ERR))
        return;
    auto *link = static_cast<BrokerLink *>(self);
    std::lock_guard<std::mutex> lock(link->m_mutex);
    link->m_libraryError = QString::fromUtf8(text);
}
