/*
 * Checks the broker password credential that a service would be handed, and only when a
 * credentials folder is set, no password file is set and the first broker URL names a user. It
 * stats the credential file there: a missing file is an ok line (the panel logs in without a
 * password), and a file that is not regular, or one open to group or others, is a problem.
 */
#include "app/credential_check.h"

#include "common/broker_url.h"
#include "common/system_error.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

QList<CheckLine> credentialCheckLines(const PlantSettings &settings)
{
    if (settings.credentialsDirectory.isEmpty() || !settings.passwordFile.value.isEmpty())
        return {};
    QString error;
    const QList<BrokerUrl> brokers = parseBrokerList(settings.broker.value, &error);
    // Only the first broker's user decides; a broker list that fails to parse gives no brokers and
    // so no line.
    if (brokers.isEmpty() || brokers.constFirst().user.isEmpty())
        return {};
    const QString path = QDir(settings.credentialsDirectory)
                             .filePath(QLatin1String(mqttPasswordCredential));
    const QString what = QStringLiteral("credential ") + path;
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (errno == ENOENT)
            return {CheckLine::ok(what, QStringLiteral("none is handed: the panel logs in as %1 "
                                                       "without a password")
                                            .arg(brokers.constFirst().user))};
        return {CheckLine::problem(what, systemErrorText(errno))};
    }
    if (!S_ISREG(st.st_mode))
        return {CheckLine::problem(what, QStringLiteral("it is not a regular file"))};
    // Any group or other permission bit counts; for example, mode 0640 is printed in octal, four
    // digits wide and zero-padded, as "0640".
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return {CheckLine::problem(what,
                                   QStringLiteral("its mode %1 lets its group or others at it, "
                                                  "and the panel refuses it")
                                       .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')),
                                   QStringLiteral("chmod 600 the file it is loaded from"))};
    return {CheckLine::ok(what, QStringLiteral("only its owner may read it"))};
}
