/*
 * Reads broker URLs, and lists of them, into BrokerUrl values and writes them back as text.
 * parseBrokerUrl checks one URL against the two accepted forms, filling in the scheme's default
 * port. parseBrokerList splits on commas and parses each URL in order, stopping at the first
 * failure or at a URL whose scheme or user differs from the first. brokerListWithoutPasswords
 * works on the raw text, so it serves even a list that does not parse.
 */
#include "common/broker_url.h"

#include <QRegularExpression>
#include <QUrl>

QString BrokerUrl::display() const
{
    const QString shownHost = host.contains(QLatin1Char(':'))
                                  ? QLatin1Char('[') + host + QLatin1Char(']')
                                  : host;
    return QStringLiteral("%1://%2:%3")
        .arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), shownHost)
        .arg(port);
}

bool BrokerUrl::isLoopback() const
{
    // Only these spellings count; another name that resolves to this machine is not taken as
    // loopback.
    return host == QLatin1String("localhost") || host == QLatin1String("::1")
           || host.startsWith(QLatin1String("127."));
}

std::optional<BrokerUrl> parseBrokerUrl(const QString &text, QString *error)
{
    const auto fail = [error](const QString &why) {
        *error = why;
        return std::nullopt;
    };
    // StrictMode makes QUrl mark malformed text invalid instead of repairing it, and isValid is
    // checked below.
    const QUrl url(text, QUrl::StrictMode);
    BrokerUrl broker;
    if (url.scheme() == QLatin1String("mqtts"))
        broker.tls = true;
    else if (url.scheme() != QLatin1String("mqtt"))
        return fail(QStringLiteral("it is not mqtt://host[:port] or mqtts://[user@]host[:port]"));
    if (!url.isValid() || url.host().isEmpty())
        return fail(QStringLiteral("it names no host"));
    if (!url.password().isEmpty())
        return fail(QStringLiteral("it holds a password; put the password in the file that "
                                   "mqtt_password_file names"));
    if (!(url.path().isEmpty() || url.path() == QLatin1String("/")) || url.hasQuery()
        || url.hasFragment())
        return fail(QStringLiteral("it has more than a host and a port"));
    if (!url.userName().isEmpty() && !broker.tls)
        return fail(QStringLiteral("a user goes only with mqtts://"));
    broker.user = url.userName();
    broker.host = url.host();
    // The default stands when the URL gives no port, and an explicit port of 0 is refused by the
    // next check.
    const int port = url.port(broker.tls ? 8883 : 1883);
    if (port <= 0)
        return fail(QStringLiteral("its port is not 1 to 65535"));
    broker.port = quint16(port);
    return broker;
}

QList<BrokerUrl> parseBrokerList(const QString &list, QString *error)
{
    QList<BrokerUrl> brokers;
    const QStringList urls = list.split(QLatin1Char(','));
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QString url = urls[i].trimmed();
        QString why;
        const std::optional<BrokerUrl> broker = parseBrokerUrl(url, &why);
        const QString which = urls.size() > 1 ? QStringLiteral("broker %1 of %2: ")
                                                    .arg(i + 1)
                                                    .arg(urls.size())
                                              : QString();
        if (!broker) {
            *error = which + why;
            return {};
        }
        // Each URL is compared with the first, so every accepted URL shares the first one's scheme
        // and user.
        if (!brokers.isEmpty() && broker->tls != brokers.constFirst().tls) {
            *error = which + QStringLiteral("all brokers take one scheme, mqtt:// or mqtts://");
            return {};
        }
        if (!brokers.isEmpty() && broker->user != brokers.constFirst().user) {
            *error = which + QStringLiteral("all brokers take one user, or none");
            return {};
        }
        brokers.append(*broker);
    }
    return brokers;
}

QString brokerListWithoutPasswords(const QString &list)
{
    // Whatever stands between "://user:" and the last "@" of the authority
    // goes, quotes or odd characters around it too: better a host too few in
    // a message than a password shown.
    static const QRegularExpression password(QStringLiteral("(://[^:@/\\s]*):[^/\\s]*@"));
    // The first group keeps "://" and the user; from the colon up to the "@" before the next slash
    // or blank, the rest becomes a single "@".
    return QString(list).replace(password, QStringLiteral("\\1@"));
}
