/*
 * Puts a BrokerFailure into an operator's words. A CONNACK reason from the broker comes before
 * libmosquitto's result code. Each case adds libmosquitto's, OpenSSL's or the system's detail in
 * parentheses when there is one.
 */
#include "plant/broker_failure.h"

#include "common/system_error.h"

#include <mosquitto.h>

#include <cerrno>

namespace {

// With no detail only the words are given, so the result reads "refused" rather than "refused ()".
QString withDetail(const QString &what, const QString &detail)
{
    return detail.isEmpty() ? what : QStringLiteral("%1 (%2)").arg(what, detail);
}

} // namespace

QString describeBrokerFailure(const BrokerFailure &f)
{
    // connack is -1 when no CONNACK came and 0 when the broker accepted, so only a real refusal
    // code takes this branch.
    if (f.connack > 0) {
        const QString detail = QString::fromUtf8(mosquitto_reason_string(f.connack));
        // MQTT 5's "bad user name or password" and "not authorized".
        if (f.connack == 0x86 || f.connack == 0x87)
            return withDetail(QStringLiteral("not authorised"), detail);
        return withDetail(QStringLiteral("refused by the broker"), detail);
    }
    switch (f.result) {
    case MOSQ_ERR_TLS:
        if (f.libraryError.contains(QLatin1String("certificate verify failed"))
            || f.libraryError.contains(QLatin1String("certificate")))
            return withDetail(QStringLiteral("untrusted certificate"), f.libraryError);
        return withDetail(QStringLiteral("TLS failed"), f.libraryError);
    case MOSQ_ERR_EAI:
        return QStringLiteral("unreachable (unknown host)");
    case MOSQ_ERR_ERRNO:
        if (f.errnoValue == ECONNREFUSED)
            return withDetail(QStringLiteral("refused"), systemErrorText(f.errnoValue));
        // errno 0 gives no system text, so libmosquitto's last logged error is used as the detail
        // instead.
        if (f.errnoValue == 0)
            return withDetail(QStringLiteral("unreachable"), f.libraryError);
        return withDetail(QStringLiteral("unreachable"), systemErrorText(f.errnoValue));
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("unreachable (no answer within the keepalive)");
    case MOSQ_ERR_CONN_LOST:
        return withDetail(QStringLiteral("connection lost"), f.libraryError);
    // Any other result code falls back to libmosquitto's own text for it.
    default:
        return withDetail(QString::fromUtf8(mosquitto_strerror(f.result)), f.libraryError);
    }
}
