#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The panel's words on the broker: its topics under relaypanel/<id>/ and
// their payloads.
namespace plant {

inline const QByteArray on = "ON";
inline const QByteArray off = "OFF";
// The port's commands and states.
inline const QByteArray grab = "GRAB";
inline const QByteArray release = "RELEASE";
inline const QByteArray portOpen = "open";
inline const QByteArray portReleased = "released";
inline const QByteArray online = "online";
inline const QByteArray offline = "offline";

inline QByteArray onOff(bool isOn)
{
    return isOn ? on : off;
}

class Topics
{
public:
    explicit Topics(const QString &id)
        : m_base(QStringLiteral("relaypanel/") + id + QLatin1Char('/'))
    {}

    QString availability() const { return m_base + QStringLiteral("availability"); }
    QString port() const { return m_base + QStringLiteral("port"); }
    // 11, 10 (the last command sent) or 12 (as the device reported).
    QString channel(unsigned channel) const
    {
        return m_base + QStringLiteral("channel/") + QString::number(channel);
    }
    QString command(unsigned channel) const
    {
        return this->channel(channel) + QStringLiteral("/set");
    }
    QString portCommand() const { return port() + QStringLiteral("/set"); }
    QString blinking() const { return m_base + QStringLiteral("blinking"); }
    QString record() const { return m_base + QStringLiteral("record"); }
    QString error() const { return m_base + QStringLiteral("error"); }
    // "on" or "off": whether the panel takes commands from afar at all.
    QString remote() const { return m_base + QStringLiteral("remote"); }
    // What the panel subscribes to: every channel's command topic, the
    // port's, and anything deeper, so that a wrong one is answered, not
    // ignored.
    QStringList commandFilters() const
    {
        return {m_base + QStringLiteral("channel/+/set/#"), portCommand() + QStringLiteral("/#")};
    }
    // What every topic of this panel starts with: relaypanel/<id>/.
    QString base() const { return m_base; }

private:
    QString m_base;
};

// Home Assistant says "online" here when it (re)starts.
inline const QString homeAssistantStatus = QStringLiteral("homeassistant/status");

} // namespace plant
