#include "app/credential_check.h"

#include "common/system_error.h"

#include <QFile>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>

QList<CheckLine> credentialCheckLines(const PlantSettings &settings,
                                      const QString &credentialsDirectory)
{
    if (credentialsDirectory.isEmpty() || QUrl(settings.broker.value).userName().isEmpty())
        return {};
    const QString path = credentialsDirectory + QStringLiteral("/mqtt-password");
    const QString what = QStringLiteral("credential ") + path;
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {
            CheckLine::problem(what, systemErrorText(errno),
                               QStringLiteral("hand it to the service with "
                                              "LoadCredential=mqtt-password:FILE in a drop-in"))};
    if (!S_ISREG(st.st_mode))
        return {CheckLine::problem(what, QStringLiteral("it is not a regular file"))};
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return {CheckLine::problem(what,
                                   QStringLiteral("its mode %1 lets its group or others at it")
                                       .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')),
                                   QStringLiteral("chmod 600 the file it is loaded from"))};
    return {CheckLine::ok(what, QStringLiteral("only its owner may read it"))};
}
