/*
 * A test-side D-Bus client on a private bus address. The constructor opens a connection named
 * "test client" and routes the panel's Received and LogLine signals, and every PropertiesChanged
 * at its path, into signalsSeen. call and property send blocking method calls with a 10 s timeout.
 * nameHasOwner, connectionsOf and servesPanel ask the bus daemon and introspection which
 * connection, if any, serves the panel. The destructor closes the connection by that same name.
 */
#include "bus_client.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusVariant>

BusClient::BusClient(const QString &address)
    : m_connection(QDBusConnection::connectToBus(address, QStringLiteral("test client")))
{
    // The empty service matches any sender, so signals from a panel serving on its unique name are
    // caught as well as from the name's owner.
    m_connection.connect({}, panelBus::path, panelBus::interface, QStringLiteral("Received"), this,
                         SLOT(take(QDBusMessage)));
    m_connection.connect({}, panelBus::path, panelBus::interface, QStringLiteral("LogLine"), this,
                         SLOT(take(QDBusMessage)));
    // The interface a PropertiesChanged is about is not filtered here; it is argument 0 of each
    // message, and tests check it themselves.
    m_connection.connect({}, panelBus::path, QStringLiteral("org.freedesktop.DBus.Properties"),
                         QStringLiteral("PropertiesChanged"), this, SLOT(take(QDBusMessage)));
}

BusClient::~BusClient()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("test client"));
}

QDBusMessage BusClient::call(const QString &method, const QVariantList &args,
                             const QString &service)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, panelBus::path,
                                                          panelBus::interface, method);
    message.setArguments(args);
    // QDBus::Block waits without running the event loop, so no signals reach signalsSeen during
    // the call. An error comes back as an ErrorMessage, which callers must check by type.
    return m_connection.call(message, QDBus::Block, 10000);
}

QVariant BusClient::property(const QString &property, const QString &service)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, panelBus::path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    // Properties.Get takes the interface name first, then the property name.
    message << panelBus::interface << property;
    const QDBusReply<QDBusVariant> reply = m_connection.call(message, QDBus::Block, 10000);
    // An error reply, or one that is not a variant, yields an invalid QVariant instead.
    return reply.isValid() ? reply.value().variant() : QVariant();
}

bool BusClient::nameHasOwner(const QString &service)
{
    return m_connection.interface()->isServiceRegistered(service).value();
}

QStringList BusClient::connectionsOf(qint64 pid)
{
    QStringList mine;
    const QStringList names = m_connection.interface()->registeredServiceNames().value();
    for (const QString &name : names) {
        // Only unique names (":1.N") are kept, so each connection is listed once and well-known
        // names are skipped. The daemon is asked for the pid of each one.
        if (name.startsWith(QLatin1Char(':'))
            && m_connection.interface()->servicePid(name).value() == pid)
            mine << name;
    }
    return mine;
}

bool BusClient::servesPanel(const QString &service)
{
    const QDBusMessage answer = m_connection.call(
        QDBusMessage::createMethodCall(service, panelBus::path,
                                       QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                       QStringLiteral("Introspect")),
        QDBus::Block, 10000);
    // True only for a successful reply whose XML mentions the panel's interface; a connection with
    // no such object gives an error or XML without it.
    return answer.type() == QDBusMessage::ReplyMessage
           && answer.arguments().value(0).toString().contains(panelBus::interface);
}
