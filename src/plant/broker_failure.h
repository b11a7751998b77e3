#pragma once

#include <QString>

// Why the broker could not be reached or was lost, in the words an operator
// acts on: refused, not authorised, untrusted certificate, unreachable.
struct BrokerFailure
{
    int result = 0; // libmosquitto's MOSQ_ERR_*
    int connack = -1; // the broker's CONNACK reason code; -1: none came
    int errnoValue = 0; // errno, when result is MOSQ_ERR_ERRNO
    QString libraryError; // libmosquitto's last error log line (OpenSSL's words)
};

QString describeBrokerFailure(const BrokerFailure &failure);
