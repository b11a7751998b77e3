/*
 * Runs a private mosquitto broker for tests: a loopback port is chosen at construction, and each
 * start writes a fresh config into the temporary folder, launches mosquitto on it and polls until
 * the port accepts a connection. requirePasswords and useTls only append to the extra config, so
 * they take effect at the next start. All broker output is appended to one log file in the folder,
 * which log() reads back, so it spans restarts.
 */
#include "mosquitto_broker.h"

#include "child_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Binds to port 0 so the kernel picks a free loopback port, reads that port back and closes the
// socket; returns 0 if bind or getsockname fails.
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// One connect attempt; true once something listens on the port.
bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    // True only when the file opens and every byte is written.
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

} // namespace

MosquittoBroker::MosquittoBroker() : m_port(freePort())
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("mosquitto.log")),
                                    QIODevice::Append);
    // closeInheritedFds runs in the child before exec.
    m_process.setChildProcessModifier([] { closeInheritedFds(); });
}

MosquittoBroker::~MosquittoBroker()
{
    stop();
}

void MosquittoBroker::requirePasswords(const QList<QPair<QString, QString>> &users,
                                       const QStringList &aclLines)
{
    const QString passwords = m_dir.filePath(QStringLiteral("passwords"));
    for (const auto &[user, password] : users) {
        QStringList args{QStringLiteral("-b"), passwords, user, password};
        // -c creates the password file, so it is passed only for the first user; later users are
        // added with -b to the same file.
        if (!QFile::exists(passwords))
            args.prepend(QStringLiteral("-c"));
        QProcess::execute(QStringLiteral("mosquitto_passwd"), args);
    }
    const QString acl = m_dir.filePath(QStringLiteral("acl"));
    writeFile(acl, aclLines.join(QLatin1Char('\n')).toUtf8() + '\n');
    // This text contains allow_anonymous, which keeps start() from adding allow_anonymous true.
    m_extraConfig += QStringLiteral("allow_anonymous false\npassword_file %1\nacl_file %2\n")
                         .arg(passwords, acl);
}

void MosquittoBroker::useTls(const Tls &tls)
{
    m_tls = true;
    m_extraConfig += QStringLiteral("cafile %1\ncertfile %2\nkeyfile %3\n")
                         .arg(tls.caFile, tls.certFile, tls.keyFile);
}

QString MosquittoBroker::url() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"))
        .arg(m_port);
}

QString MosquittoBroker::log() const
{
    QFile f(m_dir.filePath(QStringLiteral("mosquitto.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool MosquittoBroker::start()
{
    // The config is rebuilt and rewritten on every start, from the same port and extra config.
    QString config = QStringLiteral("listener %1 127.0.0.1\npersistence false\n").arg(m_port);
    if (!m_extraConfig.contains(QLatin1String("allow_anonymous")))
        config += QStringLiteral("allow_anonymous true\n");
    config += m_extraConfig;
    // As root, mosquitto would drop to the mosquitto user, who cannot read
    // the test's files.
    if (::geteuid() == 0)
        config += QStringLiteral("user root\n");
    const QString path = m_dir.filePath(QStringLiteral("mosquitto.conf"));
    if (!writeFile(path, config.toUtf8()))
        return false;
    m_process.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), path});
    if (!m_process.waitForStarted(5000))
        return false;
    const QDeadlineTimer deadline(10000);
    // Polls every 20 ms; gives up after ten seconds or as soon as the process stops running.
    while (!accepts(m_port)) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return false;
        QThread::msleep(20);
    }
    return true;
}

void MosquittoBroker::stop()
{
    stopProcess(m_process);
}
