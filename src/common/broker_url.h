#pragma once

#include <QList>
#include <QString>

#include <optional>

// Where the plant's broker is: mqtt://host[:port] (1883) or
// mqtts://[user@]host[:port] (8883).
struct BrokerUrl
{
    bool tls = false;
    QString user; // empty: none given
    QString host;
    quint16 port = 0;

    // "mqtts://broker.lab:8883", without the user: the record's and
    // stderr's name for the broker.
    QString display() const;
    // Whether the broker is on this machine, where nothing crosses a wire.
    bool isLoopback() const;
};

// nullopt with *error set when url is not one of the two forms. A password
// in the URL is refused: it would stand in a config file or a process list.
std::optional<BrokerUrl> parseBrokerUrl(const QString &url, QString *error);

// The brokers of a plant, "URL[,URL...]": the nodes of one cluster or a
// broker and its standby, tried in order. They share one scheme and one
// user (and the one CA file), since one panel logs in to each alike. Empty,
// with *error set, when an URL cannot be read or the list is mixed; *error
// never holds a password.
QList<BrokerUrl> parseBrokerList(const QString &list, QString *error);

// The list as it may be shown: any password taken out of each URL.
QString brokerListWithoutPasswords(const QString &list);
