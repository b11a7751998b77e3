/*
 * Checks, without making or writing anything, whether the record can go to a file path or to the
 * journal, and answers with a CheckLine that is either ok or a problem with a hint.
 * checkRecordFile stats the path. A path that is there must be a regular file, FIFO or character
 * device that this user may write. A missing one needs its folder to exist and let this user make
 * files in it. checkJournal needs a socket at journalSocketPath that this user may write.
 */
#include "record/record_check.h"

#include "record/journal_send.h"

#include "common/file_ownership.h"
#include "common/system_error.h"
#include "common/user_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool mayWrite(const QString &path, int mode = W_OK)
{
    // AT_EACCESS tests with the effective user and group ids, the ones an open would use. On
    // failure errno holds the reason, which callers read at once.
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0;
}

// The nearest folder above path that exists, or a file that stands where
// a folder would have to be.
QString nearestExisting(const QString &path)
{
    QString above = QFileInfo(path).absolutePath();
    // Climbs one parent at a time and stops at "/". For /var/log/a/b/rec with only /var/log there,
    // it tries /var/log/a/b, then /var/log/a, and ends at /var/log. For /etc/passwd/x/rec it ends
    // at the file /etc/passwd.
    while (!QFileInfo::exists(above) && above != QLatin1String("/"))
        above = QFileInfo(above).path();
    return above;
}

} // namespace

CheckLine checkRecordFile(const QString &path)
{
    const QString what = QStringLiteral("record ") + path;
    const QString user = UserIdentity::ofThisProcess().name();
    const QString chooseAnother = QStringLiteral(
        "--log FILE or log= in a config file chooses another");
    struct stat st = {};
    // stat follows symlinks, so a link is judged by what it points to.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return CheckLine::problem(what, QStringLiteral("it is a folder, not a file"),
                                      QStringLiteral("name a file in it"));
        // These are the same three kinds that RecordFile::open accepts.
        if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
            return CheckLine::problem(what, QStringLiteral("it is not a file"), chooseAnother);
        if (!mayWrite(path))
            return CheckLine::problem(what,
                                      QStringLiteral("%1 may not write it (%2): %3")
                                          .arg(user, ownershipText(st), systemErrorText(errno)),
                                      chooseAnother);
        return CheckLine::ok(what, QStringLiteral("%1 may append to it").arg(user));
    }
    // errno is kept here before later calls can overwrite it. ENOTDIR means a file stands in the
    // path, and that case is told apart below.
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR)
        return CheckLine::problem(what, systemErrorText(error), chooseAnother);

    const QString folder = QFileInfo(path).absolutePath();
    const QString existing = nearestExisting(path);
    if (!QFileInfo(existing).isDir())
        return CheckLine::problem(
            what,
            QStringLiteral("it cannot be made: %1 is a file, where a folder would have to be")
                .arg(existing),
            chooseAnother);
    // Several missing levels lead to a single mkdir -p hint for the whole folder.
    if (existing != folder)
        return CheckLine::problem(what, QStringLiteral("its folder %1 does not exist").arg(folder),
                                  QStringLiteral("make it (mkdir -p %1), or ").arg(folder)
                                      + chooseAnother);
    // Making a file needs both write and search permission on the folder.
    if (!mayWrite(folder, W_OK | X_OK))
        return CheckLine::problem(
            what,
            QStringLiteral("it is not there yet, and %1 may not make files in %2: %3")
                .arg(user, folder, systemErrorText(errno)),
            chooseAnother);
    return CheckLine::ok(
        what, QStringLiteral("not there yet; the panel makes it in %1 at start").arg(folder));
}

CheckLine checkJournal()
{
    const QString what = QStringLiteral("record in the journal");
    const QString socket = QLatin1String(journalSocketPath);
    struct stat st = {};
    // The S_ISSOCK test stops a plain file at that path from passing as the journal.
    if (::stat(journalSocketPath, &st) != 0 || !S_ISSOCK(st.st_mode))
        return CheckLine::problem(
            what, QStringLiteral("journald does not listen here (%1 is missing)").arg(socket),
            QStringLiteral("start systemd-journald, or keep the record in a file (--log FILE)"));
    // Sending to a datagram socket needs write permission on its file.
    if (!mayWrite(socket))
        return CheckLine::problem(
            what,
            QStringLiteral("%1 may not send to %2: %3")
                .arg(UserIdentity::ofThisProcess().name(), socket, systemErrorText(errno)),
            QStringLiteral("keep the record in a file (--log FILE)"));
    return CheckLine::ok(what, QStringLiteral("journald listens at ") + socket);
}
