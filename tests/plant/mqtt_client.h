#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>

struct mosquitto;

// A plant dashboard's side: a libmosquitto client of the test's own that
// keeps every message it gets on its subscriptions.
class MqttClient
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };
    struct Login
    {
        QString user, password, caFile;
    };

    MqttClient(quint16 port, const QStringList &subscriptions, const Login &login = {});
    ~MqttClient();
    MqttClient(const MqttClient &) = delete;
    MqttClient &operator=(const MqttClient &) = delete;

    // Whether it is connected and subscribed, within timeoutMs.
    bool waitConnected(int timeoutMs = 10000);
    bool publish(const QString &topic, const QByteArray &payload, bool retain = false);

    QList<Message> messages() const;
    // The first message (from the start) on topic with payload, within timeoutMs.
    bool waitFor(const QString &topic, const QByteArray &payload, int timeoutMs = 10000) const;
    // The first message on topic whose payload contains part.
    bool waitForContaining(const QString &topic, const QByteArray &part,
                           int timeoutMs = 10000) const;
    // The last payload on topic, empty if none.
    QByteArray last(const QString &topic) const;
    void clear();

private:
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs) const;

    mosquitto *m_mosq = nullptr;
    mutable std::mutex m_mutex;
    QList<Message> m_messages;
    int m_pendingSubscriptions = 0;
    bool m_connected = false;
    QStringList m_subscriptions;
};

// Everything retained under filter, as a new subscriber sees it then.
QList<MqttClient::Message> retainedMessages(quint16 port, const QString &filter,
                                            const MqttClient::Login &login = {});
