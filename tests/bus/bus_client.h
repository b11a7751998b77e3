#pragma once

// The test's side of the private session bus: calls to the panel, its
// properties, the signals it sends, and which connection is whose.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace panelBus {

inline const QString name = QStringLiteral("org.example.relaypanel");
inline const QString path = QStringLiteral("/org/example/relaypanel");
inline const QString interface = QStringLiteral("org.example.relaypanel.Panel1");
inline const QString portReleased = QStringLiteral(
    "org.example.relaypanel.Panel1.Error.PortReleased");
inline const QString invalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

} // namespace panelBus

class BusClient : public QObject
{
    Q_OBJECT
public:
    explicit BusClient(const QString &address);
    ~BusClient() override;

    QDBusConnection &connection() { return m_connection; }

    // Calls a method of the panel's interface at service (its name or a
    // unique name) and waits for the answer.
    QDBusMessage call(const QString &method, const QVariantList &args = {},
                      const QString &service = panelBus::name);
    QVariant property(const QString &property, const QString &service = panelBus::name);
    bool nameHasOwner(const QString &service);
    // The connections the process pid has on the bus, by unique name.
    QStringList connectionsOf(qint64 pid);
    // Whether service serves the panel's interface at its path.
    bool servesPanel(const QString &service);

    // Every signal of the panel's interface and every PropertiesChanged,
    // as they arrive.
    QList<QDBusMessage> signalsSeen;

private slots:
    void take(const QDBusMessage &message) { signalsSeen << message; }

private:
    QDBusConnection m_connection;
};
