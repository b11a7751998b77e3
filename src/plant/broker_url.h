#pragma once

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
