/*
 * Serves the panel's D-Bus methods and properties over one connection. Each method slot turns its
 * call into a PanelControl request, with busCallerCause as the cause, and passes the result to
 * replyErrorFor, which sends a delayed error reply for any refusal. As a PanelObserver, the
 * adaptor rereads every property on each panel notification. It then sends PropertiesChanged with
 * only the values that differ from m_announced, the snapshot taken at construction and after each
 * announcement.
 */
#include "bus/panel_adaptor.h"

#include "bus/bus_caller.h"
#include "bus/bus_names.h"

#include <QDBusError>

PanelAdaptor::PanelAdaptor(QObject *object, PanelControl &panel, const QDBusConnection &connection,
                           const QString &path)
    : QDBusAbstractAdaptor(object), m_panel(panel), m_connection(connection), m_path(path)
{
    // The snapshot is taken before observing, so the first notification compares against real
    // values rather than an empty map, which would announce everything.
    m_announced = announcedProperties();
    m_panel.addObserver(this);
}

PanelAdaptor::~PanelAdaptor()
{
    // Without this, the panel would keep calling back into a destroyed adaptor.
    m_panel.removeObserver(this);
}

void PanelAdaptor::Grab(const QDBusMessage &call)
{
    replyErrorFor(call, m_panel.grabPort(cause(call)), QString());
}

void PanelAdaptor::Release(const QDBusMessage &call)
{
    replyErrorFor(call, m_panel.releasePort(cause(call)), QString());
}

void PanelAdaptor::Switch(uint channel, bool on, const QDBusMessage &call)
{
    // This text is used only when the result is NoSuchChannel or NotANumber, because replyErrorFor
    // puts its own text on the other refusals.
    replyErrorFor(call, m_panel.switchChannel(channel, on, cause(call)),
                  QStringLiteral("channel %1 cannot be switched: only 11 and 10 can").arg(channel));
}

void PanelAdaptor::SetInterval(uint channel, const QString &text, const QDBusMessage &call)
{
    QString message;
    const PanelControl::Result result = m_panel.setInterval(channel, text, cause(call), &message);
    // The panel's own message explains NotANumber, and NoSuchChannel gets the channel text
    // instead.
    replyErrorFor(
        call, result,
        result == PanelControl::Result::NoSuchChannel
            ? QStringLiteral("channel %1 has no interval: only 11 and 10 blink").arg(channel)
            : message);
}

void PanelAdaptor::StartBlink(const QDBusMessage &call)
{
    replyErrorFor(call, m_panel.startBlink(cause(call)), QString());
}

void PanelAdaptor::StopBlink(const QDBusMessage &call)
{
    replyErrorFor(call, m_panel.stopBlink(cause(call)), QString());
}

bool PanelAdaptor::replyErrorFor(const QDBusMessage &call, PanelControl::Result result,
                                 const QString &message)
{
    QString name;
    QString text = message;
    switch (result) {
    case PanelControl::Result::Done:
        return false;
    case PanelControl::Result::PortReleased:
        name = QLatin1String(BusNames::portReleasedError);
        text = QStringLiteral("the port is released: nothing was sent; Grab() first");
        break;
    case PanelControl::Result::RemoteOff:
        name = QLatin1String(BusNames::remoteOffError);
        text = QStringLiteral("remote=off: only the window switches; nothing was done");
        break;
    case PanelControl::Result::TooFast:
        name = QLatin1String(BusNames::tooFastError);
        text = QStringLiteral("remote_per_second: too many commands on this channel in the last "
                              "second; nothing was sent");
        break;
    case PanelControl::Result::NoSuchChannel:
    case PanelControl::Result::NotANumber:
        name = QDBusError::errorString(QDBusError::InvalidArgs);
        break;
    }
    // Marking the reply delayed stops QtDBus from sending its own empty success reply after the
    // slot returns, so the caller gets only this error.
    call.setDelayedReply(true);
    m_connection.send(call.createErrorReply(name, text));
    return true;
}

QString PanelAdaptor::cause(const QDBusMessage &call) const
{
    return busCallerCause(m_connection, call);
}

QVariantMap PanelAdaptor::announcedProperties() const
{
    return {
        {QStringLiteral("PortOpen"), portOpen()},
        {QStringLiteral("Port"), port()},
        {QStringLiteral("Status"), status()},
        {QStringLiteral("Blinking"), blinking()},
        {QStringLiteral("Interval11"), interval11()},
        {QStringLiteral("Interval10"), interval10()},
        {QStringLiteral("Log"), log()},
        {QStringLiteral("Remote"), remote()},
    };
}

void PanelAdaptor::announceChanges()
{
    const QVariantMap now = announcedProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // A key missing from m_announced reads as an invalid QVariant, which differs from any
        // property value, so such a key counts as changed.
        if (m_announced.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    m_announced = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        m_path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The arguments follow the PropertiesChanged signature: the interface name, the changed
    // values, and an empty list of invalidated names.
    signal << QLatin1String(BusNames::interface) << changed << QStringList();
    m_connection.send(signal);
}

void PanelAdaptor::logLineAdded(const QString &line)
{
    emit LogLine(line);
    // A new line also changes the Log property, so that change is announced after the signal.
    announceChanges();
}
