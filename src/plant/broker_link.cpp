#include "plant/broker_link.h"

#include "common/system_error.h"

#include <QMetaObject>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int maxRetrySeconds = 30;
// How long a clean exit waits for its DISCONNECT to go out, in steps.
constexpr int disconnectSteps = 8;
constexpr int disconnectStepMs = 250;

void initialiseLibraryOnce()
{
    // A static's first use runs once, whichever thread comes first; unlike
    // std::call_once it needs no thread-local storage, so the program keeps
    // no direct tie to the dynamic loader.
    static const int initialised = mosquitto_lib_init();
    Q_UNUSED(initialised)
}

} // namespace

BrokerLink::Options BrokerLink::Options::forPlant(const PlantConfig &config,
                                                 const QString &clientId, QByteArray password)
{
    Options options;
    options.brokers = config.brokers;
    options.protocol = config.protocol;
    options.clientId = clientId;
    // A user only where the URL names one or a password is given.
    if (!password.isEmpty() || !config.brokers.constFirst().user.isEmpty())
        options.user = config.user();
    options.password = std::move(password);
    options.caFile = config.caFile;
    return options;
}

BrokerLink::BrokerLink(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    initialiseLibraryOnce();
    // A clean session: nothing queued for the panel during an outage is
    // delivered later.
    m_mosq = mosquitto_new(m_options.clientId.toUtf8().constData(), true, this);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

BrokerLink::~BrokerLink()
{
    stop();
    if (m_mosq)
        mosquitto_destroy(m_mosq);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool BrokerLink::start(QString *error)
{
    if (!m_mosq || m_wakeFd < 0) {
        *error = QStringLiteral("libmosquitto could not make a client");
        return false;
    }
    if (m_options.brokers.isEmpty()) {
        *error = QStringLiteral("no broker to connect to");
        return false;
    }
    // publish() from the panel's thread only queues; the network thread
    // writes.
    mosquitto_threaded_set(m_mosq, true);
    mosquitto_connect_callback_set(m_mosq, &BrokerLink::onConnect);
    mosquitto_message_callback_set(m_mosq, &BrokerLink::onMessage);
    mosquitto_publish_callback_set(m_mosq, &BrokerLink::onPublish);
    mosquitto_log_callback_set(m_mosq, &BrokerLink::onLog);

    int rc = MOSQ_ERR_SUCCESS;
    if (!m_options.willTopic.isEmpty()) {
        const QByteArray willTopic = m_options.willTopic.toUtf8();
        rc = mosquitto_will_set(m_mosq, willTopic.constData(), int(m_options.willPayload.size()),
                                m_options.willPayload.constData(), 1, true);
    }
    if (rc == MOSQ_ERR_SUCCESS && !m_options.user.isEmpty()) {
        rc = mosquitto_username_pw_set(
            m_mosq, m_options.user.toUtf8().constData(),
            m_options.password.isEmpty() ? nullptr : m_options.password.constData());
    }
    // One scheme for every broker of the list.
    if (rc == MOSQ_ERR_SUCCESS && m_options.brokers.constFirst().tls) {
        const QByteArray ca = m_options.caFile.toLocal8Bit();
        // libmosquitto only says "Invalid function arguments provided".
        if (!ca.isEmpty() && ::access(ca.constData(), R_OK) != 0) {
            *error = QStringLiteral("cannot read the CA file %1 (%2)")
                         .arg(m_options.caFile, systemErrorText(errno));
            return false;
        }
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
    const QByteArray topicBytes = topic.toUtf8();
    // Noted before it is sent: its echo may be read before the call returns.
    bool echoes = false;
    if (m_speaks311) {
        for (const QString &filter : std::as_const(m_options.subscriptions)) {
            bool matches = false;
            mosquitto_topic_matches_sub(filter.toUtf8().constData(), topicBytes.constData(),
                                        &matches);
            echoes = echoes || matches;
        }
    }
    if (echoes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_echoes[{topic, payload}];
    }
    if (mosquitto_publish_v5(m_mosq, nullptr, topicBytes.constData(), int(payload.size()),
                             payload.constData(), 1, retain, nullptr)
        != MOSQ_ERR_SUCCESS) {
        if (echoes)
            isOwnEcho(topic, payload);
        return false;
    }
    ++m_unacknowledged;
    wake();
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
            wake();
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_acknowledged.count(mid) > 0 || !m_up; });
        }
    }
    stop();
}

void BrokerLink::wake()
{
    const uint64_t one = 1;
    // Only full at 2^64 - 2 wake-ups not yet taken: never.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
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
    wake();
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
    const qsizetype count = m_options.brokers.size();
    m_refused5.assign(size_t(count), false);
    int retrySeconds = 1;
    bool outageReported = false;
    qsizetype index = 0;
    qsizetype failedThisRound = 0;
    while (!m_stop) {
        const BrokerUrl &broker = m_options.brokers[index];
        const bool only5 = m_options.protocol == MqttProtocol::V5;
        const MqttProtocol spoken = m_options.protocol == MqttProtocol::V311
                                            || m_refused5[size_t(index)]
                                        ? MqttProtocol::V311
                                        : MqttProtocol::V5;
        const Ending ending = attempt(broker, spoken);
        if (m_stop)
            break;
        if (ending.wasUp) {
            outageReported = false;
            retrySeconds = 1;
            failedThisRound = 0;
        }
        if (ending.refusedVersion && m_options.protocol == MqttProtocol::Auto) {
            // This broker speaks 3.1.1 only: again at once, in 3.1.1.
            m_refused5[size_t(index)] = true;
            continue;
        }
        if (!outageReported) {
            outageReported = true;
            QString reason = describeBrokerFailure(m_failure);
            if (ending.refusedVersion && only5)
                reason = QStringLiteral("it does not speak MQTT 5, and mqtt_protocol=5 allows no "
                                        "other (%1); mqtt_protocol=auto speaks MQTT 3.1.1 with it")
                             .arg(reason);
            const QString name = broker.display();
            QMetaObject::invokeMethod(
                this,
                [this, name, reason] {
                    m_connected = false;
                    emit lost(name, reason);
                },
                Qt::QueuedConnection);
        }
        // The next broker at once; after a whole round, a pause.
        index = (index + 1) % count;
        if (++failedThisRound < count)
            continue;
        failedThisRound = 0;
        sleepBeforeRetry(retrySeconds);
        retrySeconds = std::min(retrySeconds * 2, maxRetrySeconds);
    }
    if (wentDown())
        disconnectCleanly();
}

BrokerLink::Ending BrokerLink::attempt(const BrokerUrl &broker, MqttProtocol spoken)
{
    m_speaks311 = spoken == MqttProtocol::V311;
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION,
                         m_speaks311 ? MQTT_PROTOCOL_V311 : MQTT_PROTOCOL_V5);
    m_failure = {};
    m_answered = false;
    m_connectingTo = broker.display();
    takeLibraryError();
    errno = 0;
    int rc = mosquitto_connect_bind_async(m_mosq, broker.host.toUtf8().constData(), broker.port,
                                          m_options.keepaliveSeconds, nullptr);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = serve();
    m_failure.errnoValue = errno;
    Ending ending;
    if (m_stop)
        return ending;
    m_failure.result = rc;
    m_failure.libraryError = takeLibraryError();
    ending.wasUp = wentDown();
    // A 3.1.1 broker answers a CONNECT for 5 with "unacceptable protocol
    // version", or closes the connection without a word.
    const bool closedUnanswered = !m_answered
                                  && (rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_PROTOCOL
                                      || rc == MOSQ_ERR_MALFORMED_PACKET
                                      || (rc == MOSQ_ERR_ERRNO && m_failure.errnoValue == ECONNRESET));
    ending.refusedVersion = spoken == MqttProtocol::V5
                            && (m_failure.connack == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION
                                || m_failure.connack == CONNACK_REFUSED_PROTOCOL_VERSION
                                || closedUnanswered);
    return ending;
}

int BrokerLink::serve()
{
    // libmosquitto keeps the keepalive in whole seconds: one more, and its
    // check (a PINGREQ, or the end of a connection that stopped answering)
    // is due whenever the thread wakes for it.
    const auto keepaliveDue = std::chrono::seconds(m_options.keepaliveSeconds + 1);
    Clock::time_point lastWritten = Clock::now();
    while (!m_stop) {
        if (mosquitto_socket(m_mosq) < 0)
            return MOSQ_ERR_NO_CONN;
        const short events = short(POLLIN | (mosquitto_want_write(m_mosq) ? POLLOUT : 0));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            lastWritten + keepaliveDue - Clock::now());
        short revents = 0;
        const int ready = waitForSocket(events, int(std::max<qint64>(0, left.count())), &revents);
        if (ready < 0 && errno != EINTR)
            return MOSQ_ERR_ERRNO;
        if (m_stop)
            break;
        int rc = MOSQ_ERR_SUCCESS;
        if (revents & (POLLIN | POLLHUP | POLLERR))
            rc = mosquitto_loop_read(m_mosq, 1);
        if (rc == MOSQ_ERR_SUCCESS && (revents & POLLOUT) && mosquitto_socket(m_mosq) >= 0)
            rc = mosquitto_loop_write(m_mosq, 1);
        // A wake-up for the keepalive counts as written: the next is a
        // keepalive later, whatever libmosquitto made of this one.
        if ((revents & POLLOUT) || ready == 0)
            lastWritten = Clock::now();
        if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(m_mosq) >= 0)
            rc = mosquitto_loop_misc(m_mosq);
        if (rc != MOSQ_ERR_SUCCESS)
            return rc;
    }
    return MOSQ_ERR_SUCCESS;
}

int BrokerLink::waitForSocket(short events, int timeoutMs, short *revents)
{
    pollfd fds[2] = {{mosquitto_socket(m_mosq), events, 0}, {m_wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        uint64_t wakeUps = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &wakeUps, sizeof wakeUps);
    }
    *revents = ready > 0 ? fds[0].revents : short(0);
    return ready;
}

void BrokerLink::disconnectCleanly()
{
    // The DISCONNECT tells the broker the exit is clean: no will. Once it is
    // written libmosquitto closes the socket.
    mosquitto_disconnect(m_mosq);
    for (int i = 0; i < disconnectSteps && mosquitto_socket(m_mosq) >= 0; ++i) {
        short revents = 0;
        waitForSocket(short(POLLIN | (mosquitto_want_write(m_mosq) ? POLLOUT : 0)),
                      disconnectStepMs, &revents);
        if (revents & POLLOUT)
            mosquitto_loop_write(m_mosq, 1);
        if ((revents & (POLLIN | POLLHUP | POLLERR)) && mosquitto_socket(m_mosq) >= 0)
            mosquitto_loop_read(m_mosq, 1);
    }
}

void BrokerLink::onConnect(mosquitto *mosq, void *self, int code)
{
    auto *link = static_cast<BrokerLink *>(self);
    link->m_answered = true;
    if (code != 0) {
        link->m_failure.connack = code;
        return;
    }
    // What a connection before this one left unacknowledged is sent again
    // or forgotten; either way it no longer holds new messages back.
    link->m_unacknowledged = 0;
    {
        std::lock_guard<std::mutex> lock(link->m_mutex);
        link->m_echoes.clear();
    }
    // MQTT 5: none of the panel's own messages, and a command's retain flag
    // as it was sent, so that a retained one is never taken for a live one.
    // 3.1.1 has neither: its own messages are known by isOwnEcho(), and a
    // retained command by the flag the broker sets on what a subscription
    // brings.
    const int options = link->m_speaks311
                            ? 0
                            : MQTT_SUB_OPT_NO_LOCAL | MQTT_SUB_OPT_RETAIN_AS_PUBLISHED;
    for (const QString &filter : std::as_const(link->m_options.subscriptions))
        mosquitto_subscribe_v5(mosq, nullptr, filter.toUtf8().constData(), 1, options, nullptr);
    link->m_up = true;
    const QString broker = link->m_connectingTo;
    const QString protocol = mqttProtocolName(link->m_speaks311 ? MqttProtocol::V311
                                                                : MqttProtocol::V5);
    QMetaObject::invokeMethod(
        link,
        [link, broker, protocol] {
            link->m_connected = true;
            emit link->connected(broker, protocol);
        },
        Qt::QueuedConnection);
}

void BrokerLink::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *link = static_cast<BrokerLink *>(self);
    if (!link->m_options.onMessage)
        return;
    const qsizetype size = message->payloadlen;
    const QString topic = QString::fromUtf8(message->topic);
    if (link->m_speaks311
        && link->isOwnEcho(topic, QByteArray::fromRawData(static_cast<const char *>(message->payload),
                                                          size)))
        return;
    const QByteArray head(static_cast<const char *>(message->payload),
                          std::min(size, maxPayloadKept));
    link->m_options.onMessage(topic, head, size, message->retain);
}

bool BrokerLink::isOwnEcho(const QString &topic, const QByteArray &payload)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_echoes.empty())
        return false;
    const auto it = m_echoes.find({topic, payload});
    if (it == m_echoes.end())
        return false;
    if (--it->second == 0)
        m_echoes.erase(it);
    return true;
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

// On whichever thread libmosquitto logs from: the panel's thread too,
// inside publish().
void BrokerLink::onLog(mosquitto *, void *self, int level, const char *text)
{
    if (!(level & MOSQ_LOG_ERR))
        return;
    auto *link = static_cast<BrokerLink *>(self);
    std::lock_guard<std::mutex> lock(link->m_mutex);
    link->m_libraryError = QString::fromUtf8(text);
}
