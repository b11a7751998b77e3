#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real mosquitto of the test's own, on a free port on 127.0.0.1, with its
// config in a temporary folder. Without persistence: a restart forgets the
// retained messages, as a plant's broker may.
class MosquittoBroker
{
public:
    struct Tls
    {
        QString caFile, certFile, keyFile;
    };

    MosquittoBroker();
    ~MosquittoBroker();

    // Users and their passwords (mosquitto_passwd), and ACL lines; before start().
    void requirePasswords(const QList<QPair<QString, QString>> &users, const QStringList &aclLines);
    void useTls(const Tls &tls);

    // Starts it (again, on the same port) and waits until it accepts.
    bool start();
    void stop();

    quint16 port() const { return m_port; }
    QString url() const;
    QString folder() const { return m_dir.path(); }
    QString log() const;

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QString m_extraConfig;
    bool m_tls = false;
    QProcess m_process;
};
