#pragma once

#include "common/broker_url.h"
#include "plant/broker_failure.h"
#include "plant/mqtt_protocol.h"
#include "plant/plant_config.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

struct mosquitto;
struct mosquitto_message;

// The connection to the plant's brokers, kept up by a network thread of its
// own that drives libmosquitto: connecting (name lookup included), TLS,
// reading, writing and trying again all happen there, so that a slow or dead
// broker never holds up the panel's thread. The thread sleeps in poll() on
// the socket and a wake-up descriptor until there is traffic, a publish, the
// keepalive or a stop: an idle panel costs no wake-ups of its own.
//
// The brokers are tried in order, the first that answers taken; when one is
// lost, the next, and after a whole round that failed, a pause of 1 s, then
// 2 s, ... at most 30 s. With MqttProtocol::Auto each broker is spoken to in
// MQTT 5 until it refuses 5, then in 3.1.1 at once and from then on.
//
// What the thread learns of the connection (up, down, caught up) reaches the
// panel's thread as queued calls, which emit this object's signals there.
// Messages do not: each is handed, on the network thread, to
// Options::onMessage, which decides what is worth the panel's thread (a
// flood must not fill its event queue). publish() may be called from the
// panel's thread at any time: libmosquitto only queues the packet, and the
// network thread is woken to write it.
class BrokerLink : public QObject
{
    Q_OBJECT
public:
    // On the network thread, for each message as it is read: it must be
    // quick, and touch nothing of the panel's thread's. payloadHead holds
    // at most maxPayloadKept bytes of a payloadSize-byte payload: a huge
    // message costs nothing beyond libmosquitto's own read. retained is the
    // flag as published with MQTT 5; with 3.1.1 a broker sets it only on
    // what a new subscription brings.
    using MessageHandler = std::function<void(const QString &topic, const QByteArray &payloadHead,
                                              qsizetype payloadSize, bool retained)>;

    struct Options
    {
        QList<BrokerUrl> brokers; // one scheme and one user
        MqttProtocol protocol = MqttProtocol::Auto;
        QString clientId;
        QString user; // empty: none
        QByteArray password; // empty: none
        QString caFile; // with TLS; empty: the system's CAs
        QString willTopic; // empty: no will
        QByteArray willPayload;
        QStringList subscriptions;
        MessageHandler onMessage; // none: messages are dropped
        int keepaliveSeconds = 15;

        // The plant's brokers, protocol, login and CA, under clientId: no
        // will, no subscriptions yet.
        static Options forPlant(const PlantConfig &config, const QString &clientId,
                                QByteArray password);
    };

    explicit BrokerLink(Options options, QObject *parent = nullptr);
    ~BrokerLink() override;

    // Starts the network thread. false, with *error, when libmosquitto
    // refuses the options (a CA file it cannot read).
    bool start(QString *error);

    // At QoS 1. false, and nothing is sent, while the connection is down
    // (nothing piles up during an outage: whoever publishes state publishes
    // it all again at the next connect) and while the broker is behind,
    // maxUnacknowledged messages not yet acknowledged (nothing piles up in
    // libmosquitto's queue when the panel says more than the broker takes):
    // caughtUp() follows.
    bool publish(const QString &topic, const QByteArray &payload, bool retain);

    // A clean exit's last message: published, acknowledged by the broker or
    // given up after timeoutMs, then the connection is closed (so the will
    // is not sent) and the thread ends.
    void finish(const QString &topic, const QByteArray &payload, int timeoutMs);

signals:
    // broker as BrokerUrl::display() names it; protocol "MQTT 5" or
    // "MQTT 3.1.1".
    void connected(const QString &broker, const QString &protocol);
    // Once an outage: when a connection that was up ends, or the first
    // attempt fails. reason says why in an operator's words.
    void lost(const QString &broker, const QString &reason);
    // The broker has taken most of what it was behind on, after publish()
    // was refused for it.
    void caughtUp();

public:
    static constexpr qsizetype maxPayloadKept = 64;
    // Under a MiB of messages; twice the record lines the bridge holds
    // through an outage, so that they, the state and discovery go out at
    // once when the connection is back.
    static constexpr int maxUnacknowledged = 2000;

private:
    // How one attempt on one broker ended.
    struct Ending
    {
        bool wasUp = false;
        // It refused MQTT 5, or closed before it answered the CONNECT.
        bool refusedVersion = false;
    };

    void run();
    Ending attempt(const BrokerUrl &broker, MqttProtocol spoken);
    // Reads, writes and keeps the connection alive until it ends or a stop.
    int serve();
    // The DISCONNECT, written before the socket closes.
    void disconnectCleanly();
    // Waits on the socket and the wake-up descriptor; false on a stop.
    int waitForSocket(short events, int timeoutMs, short *revents);
    void wake();
    void stop();
    void sleepBeforeRetry(int seconds);
    // Marks the connection down; true when it was up. Wakes a finish().
    bool wentDown();
    // The last error libmosquitto logged since the last call.
    QString takeLibraryError();
    // With 3.1.1 the broker sends the panel its own messages on the topics
    // it subscribes to: true, and the message is dropped, when this is one.
    bool isOwnEcho(const QString &topic, const QByteArray &payload);

    static void onConnect(mosquitto *, void *self, int code);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onPublish(mosquitto *, void *self, int mid);
    static void onLog(mosquitto *, void *self, int level, const char *text);

    Options m_options;
    mosquitto *m_mosq = nullptr;
    std::thread m_thread;
    int m_wakeFd = -1; // an eventfd beside the socket

    // Whether the connection is up, as the panel's thread last heard.
    bool m_connected = false;

    // Shared with the network thread.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_up{false};
    std::atomic<bool> m_finishing{false};
    std::atomic<bool> m_speaks311{false};
    std::atomic<int> m_unacknowledged{0};
    std::atomic<bool> m_refusedWhileBehind{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::set<int> m_acknowledged; // while finishing
    QString m_libraryError; // from the log callback, on any thread
    // What the panel published on its own subscriptions, over 3.1.1, and
    // will hear again: topic and payload, each with how many times.
    std::map<std::pair<QString, QByteArray>, int> m_echoes;

    // The network thread's alone.
    BrokerFailure m_failure;
    bool m_answered = false; // a CONNACK came in this attempt
    QString m_connectingTo; // the broker of this attempt, as display() names it
    // The brokers that refused MQTT 5, by index: spoken to in 3.1.1 from then on.
    std::vector<bool> m_refused5;
};
