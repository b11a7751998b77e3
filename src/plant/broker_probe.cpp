/*
 * Runs the broker check: validates the plant settings, reads the password file if one is named,
 * then for each broker resolves its host and makes one real connection through BrokerLink. Every
 * outcome becomes a PlantCheckLine, and a line with an empty problem and empty advice reports
 * success. Each connection runs in its own nested event loop, which ends at whichever comes first:
 * BrokerLink's connected signal, its lost signal, or a timer. Brokers are therefore tried one
 * after another. adviceFor maps a failure's opening words to what an operator can do.
 */
#include "plant/broker_probe.h"

#include "plant/broker_link.h"
#include "plant/password_file.h"
#include "plant/plant_config.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Beyond the keepalive (15 s), after which an attempt that got no answer
// ends by itself.
constexpr int connectWithinMs = 20000;

// What an operator does about a broker that failed, by the failure's words
// (describeBrokerFailure's and BrokerLink's).
QString adviceFor(const QString &reason)
{
    // Only the leading words are matched, so a reason with details after them still finds its
    // advice; none of the four prefixes begins another, so their order does not matter.
    if (reason.startsWith(QLatin1String("untrusted certificate")))
        return QStringLiteral("give the CA that signed the broker's certificate with --mqtt-ca");
    if (reason.startsWith(QLatin1String("not authorised")))
        return QStringLiteral("check the user in the URL and the password (mqtt_password_file, "
                              "or the credential mqtt-password)");
    if (reason.startsWith(QLatin1String("it does not speak MQTT 5")))
        return QStringLiteral("set mqtt_protocol=auto or 3.1.1");
    if (reason.startsWith(QLatin1String("refused")))
        return QStringLiteral("is the broker running and listening on this port? (ss -ltn on "
                              "its host)");
    // Any other reason falls here, including the timeout's "no answer within 20 s".
    return QStringLiteral("check the host, the port, the network and any firewall between");
}

// Whether host resolves; *error says why not.
bool resolves(const QString &host, QString *error)
{
    // Only stream sockets are asked for; the list found is freed unread, since only the return
    // code matters.
    addrinfo hints = {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found);
    if (found)
        ::freeaddrinfo(found);
    // gai_strerror gives the resolver's own words, which the caller puts in brackets after the
    // host name.
    if (rc != 0)
        *error = QString::fromLocal8Bit(::gai_strerror(rc));
    return rc == 0;
}

// One connection to one broker: "MQTT 5" or "MQTT 3.1.1" when it answered,
// else *reason says why not.
QString connectOnce(const PlantConfig &config, const BrokerUrl &broker, const QByteArray &password,
                    QString *reason)
{
    // The prefix keeps the check's client id apart from the bridge's relaypanel-<id>, and the pid
    // keeps two checks run at once apart from each other.
    const QString clientId = QStringLiteral("relaypanel-check-%1-%2")
                                 .arg(config.id)
                                 .arg(QCoreApplication::applicationPid());
    BrokerLink::Options options = BrokerLink::Options::forPlant(config, clientId, password);
    // This broker alone: the list shares one scheme and one user.
    options.brokers = {broker};
    BrokerLink link(options);
    QString spoken;
    // Each handler has the loop as its context object, so none of them runs after this function
    // returns and the loop is gone.
    QEventLoop loop;
    QObject::connect(&link, &BrokerLink::connected, &loop,
                     [&](const QString &, const QString &protocol) {
                         spoken = protocol;
                         loop.quit();
                     });
    QObject::connect(&link, &BrokerLink::lost, &loop, [&](const QString &, const QString &why) {
        *reason = why;
        loop.quit();
    });
    // On timeout spoken stays empty and the caller reads the reason; 20000 ms gives "no answer
    // within 20 s".
    QTimer::singleShot(connectWithinMs, &loop, [&] {
        *reason = QStringLiteral("no answer within %1 s").arg(connectWithinMs / 1000);
        loop.quit();
    });
    // When start cannot even begin it fills *reason itself, and the loop is never entered.
    if (!link.start(reason))
        return {};
    loop.exec();
    return spoken;
}

} // namespace

// A problem with the settings or the password stops the check, since every broker would meet it; a
// broker's problem is one line, and the loop goes on to the next broker.
QList<PlantCheckLine> checkBrokers(const PlantSettings &settings, const QString &hostName)
{
    QList<PlantCheckLine> lines;
    QString error;
    const std::optional<PlantConfig> config = checkPlantSettings(settings, hostName, &error);
    if (!config) {
        // A nullopt with an empty error yields an empty list, with no line at all.
        if (!error.isEmpty())
            lines.append({QStringLiteral("broker settings"), error,
                          QStringLiteral("correct the setting named")});
        return lines;
    }
    QByteArray password;
    if (!config->passwordFile.isEmpty()) {
        const QString what = QStringLiteral("broker password (%1 %2)")
                                 .arg(config->passwordSource, config->passwordFile);
        if (!readPasswordFile(config->passwordFile, &password, &error)) {
            lines.append({what, error, QStringLiteral("the file must be the service's alone: "
                                                      "chmod 600, and its owner the panel's user")});
            return lines;
        }
        // An empty problem and empty advice mean the password file passed.
        lines.append({what, {}, {}});
    } else if (!config->brokers.constFirst().user.isEmpty()) {
        // Where a password is missing the broker's answer says so below.
        lines.append({QStringLiteral("broker password (none set: the panel logs in as %1 "
                                     "without one)")
                          .arg(config->user()),
                      {},
                      {}});
    }
    // error is reused from the settings check; resolves overwrites it only on failure, and it is
    // read only then.
    for (const BrokerUrl &broker : config->brokers) {
        const QString name = QStringLiteral("broker %1").arg(broker.display());
        if (!resolves(broker.host, &error)) {
            lines.append({name, QStringLiteral("the name %1 does not resolve (%2)")
                                    .arg(broker.host, error),
                          QStringLiteral("check the name, /etc/hosts and the DNS, or give an "
                                         "address")});
            continue;
        }
        QString reason;
        // A connection is tried only once the name resolves, so a name that does not resolve is
        // reported as such rather than through the link.
        const QString spoken = connectOnce(*config, broker, password, &reason);
        if (spoken.isEmpty())
            lines.append({name, reason, adviceFor(reason)});
        else
            lines.append({QStringLiteral("%1 (as %2, %3)").arg(name, config->user(), spoken), {},
                          {}});
    }
    return lines;
}
