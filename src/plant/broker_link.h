#pragma once

#include "plant/broker_failure.h"
#include "plant/broker_url.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

struct mosquitto;
struct mosquitto_message;

// One connection to the broker, kept up by a network thread of its own that
// runs libmosquitto's loop: connecting (name lookup included), TLS, reading,
// writing and trying again at growing intervals of at most 30 s all happen
// there, so a slow or dead broker never holds up the window's thread. What
// the thread learns of the connection (up, down, caught up) reaches the
// window's thread as queued calls, which emit this object's signals there.
// Messages do not: each is handed, on the network thread, to
// Options::onMessage, which decides what is worth the window's thread (a
// flood must not fill its event queue). publish() may be called from the
// window's thread at any time: libmosquitto only queues the packet and
// wakes the network thread.
class BrokerLink : public QObject
{
    Q_OBJECT
public:
    // On the network thread, for each message as it is read: it must be
    // quick, and touch nothing of the window's thread's. payloadHead holds
    // at most maxPayloadKept bytes of a payloadSize-byte payload: a huge
    // message costs nothing beyond libmosquitto's own read.
    using MessageHandler = std::function<void(const QString &topic, const QByteArray &payloadHead,
                                              qsizetype payloadSize, bool retained)>;

    struct Options
    {
        BrokerUrl broker;
        QString clientId;
        QString user; // empty: none
        QByteArray password; // empty: none
        QString caFile; // with TLS; empty: the system's CAs
        QString willTopic;
        QByteArray willPayload;
        QStringList subscriptions;
        MessageHandler onMessage; // none: messages are dropped
        int keepaliveSeconds = 15;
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
    void connected();
    // Once an outage: when a connection that was up ends, or the first
    // attempt fails. reason says why in an operator's words.
    void lost(const QString &reason);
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
    void run();
    void stop();
    void sleepBeforeRetry(int seconds);
    // Marks the connection down; true when it was up. Wakes a finish().
    bool wentDown();
    // The last error libmosquitto logged since the last call.
    QString takeLibraryError();

    static void onConnect(mosquitto *, void *self, int code);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onPublish(mosquitto *, void *self, int mid);
    static void onLog(mosquitto *, void *self, int level, const char *text);

    Options m_options;
    mosquitto *m_mosq = nullptr;
    std::thread m_thread;

    // Whether the connection is up, as the window's thread last heard.
    bool m_connected = false;

    // Shared with the network thread.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_up{false};
    std::atomic<bool> m_finishing{false};
    std::atomic<int> m_unacknowledged{0};
    std::atomic<bool> m_refusedWhileBehind{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::set<int> m_acknowledged; // while finishing
    QString m_libraryError; // from the log callback, on any thread

    // The network thread's alone.
    BrokerFailure m_failure;
};
