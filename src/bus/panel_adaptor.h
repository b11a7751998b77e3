#pragma once

#include "panel_control/panel_control.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

// The panel's D-Bus interface, org.example.relaypanel.Panel1. Every method
// runs through PanelControl, so a call does what its control does, with the
// caller as the record's cause; a refused call is answered with a typed error
// and changes nothing. Properties are read-only and announced through
// org.freedesktop.DBus.Properties.PropertiesChanged, which QtDBus leaves to
// the adaptor.
class PanelAdaptor : public QDBusAbstractAdaptor, private PanelObserver
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.example.relaypanel.Panel1")
    Q_PROPERTY(bool PortOpen READ portOpen)
    Q_PROPERTY(QString Port READ port)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(bool Blinking READ blinking)
    Q_PROPERTY(uint Interval11 READ interval11)
    Q_PROPERTY(uint Interval10 READ interval10)
    Q_PROPERTY(QStringList Log READ log)
    Q_PROPERTY(bool Remote READ remote)

public:
    // object is what the connection exports at path; the adaptor lives as
    // its child. panel outlives the adaptor.
    PanelAdaptor(QObject *object, PanelControl &panel, const QDBusConnection &connection,
                 const QString &path);
    ~PanelAdaptor() override;

    bool portOpen() const { return m_panel.portOpen(); }
    QString port() const { return m_panel.port(); }
    QString status() const { return m_panel.status(); }
    bool blinking() const { return m_panel.blinking(); }
    uint interval11() const { return m_panel.interval(11); }
    uint interval10() const { return m_panel.interval(10); }
    QStringList log() const { return m_panel.log(); }
    bool remote() const { return m_panel.remoteAllowed(); }

public Q_SLOTS:
    // The trailing message is QtDBus's: it names the caller and takes a
    // delayed error reply. It is not an argument on the bus.
    void Grab(const QDBusMessage &call);
    void Release(const QDBusMessage &call);
    void Switch(uint channel, bool on, const QDBusMessage &call);
    void SetInterval(uint channel, const QString &text, const QDBusMessage &call);
    void StartBlink(const QDBusMessage &call);
    void StopBlink(const QDBusMessage &call);

Q_SIGNALS:
    void Received(const QByteArray &chunk);
    void LogLine(const QString &line);

private:
    // Every result passes through here: an error reply for a refusal, and
    // nothing (false) for Done, which the call's own return answers.
    bool replyErrorFor(const QDBusMessage &call, PanelControl::Result result,
                       const QString &message);
    QString cause(const QDBusMessage &call) const;
    QVariantMap announcedProperties() const;
    void announceChanges();

    // PanelObserver
    void portChanged() override { announceChanges(); }
    void statusChanged() override { announceChanges(); }
    void blinkingChanged() override { announceChanges(); }
    void intervalChanged(unsigned) override { announceChanges(); }
    void logLineAdded(const QString &line) override;
    void chunkReceived(const QByteArray &chunk) override { emit Received(chunk); }

    PanelControl &m_panel;
    QDBusConnection m_connection;
    QString m_path;
    // The values last announced: a change is sent once, and only a change.
    QVariantMap m_announced;
};
