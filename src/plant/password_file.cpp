/*
 * Reads the broker password from a file opened only once. On that same descriptor it checks that
 * the file is regular, closed to group and others, and at most 4096 bytes, and only then reads it
 * whole. The first line, without its \n or \r\n, is the password, and an empty first line is an
 * error.
 */
#include "plant/password_file.h"

#include "common/system_error.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longer than any password; a bigger file is not a password file.
constexpr qsizetype maxFileSize = 4096;

} // namespace

bool readPasswordFile(const QString &path, QByteArray *password, QString *error)
{
    error->clear();
    // The mode is checked on the descriptor that is read: nothing can swap
    // the file between the check and the read.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = QStringLiteral("cannot read it (%1)").arg(systemErrorText(errno));
        return false;
    }
    struct stat st = {};
    QByteArray content;
    if (::fstat(fd, &st) != 0)
        *error = QStringLiteral("cannot read it (%1)").arg(systemErrorText(errno));
    else if (!S_ISREG(st.st_mode))
        *error = QStringLiteral("it is not a regular file");
    else if (st.st_mode & (S_IRWXG | S_IRWXO))
        *error = QStringLiteral("its mode %1 lets its group or others at it; "
                                "chmod 600 %2")
                     .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                     .arg(path);
    else if (st.st_size > maxFileSize)
        *error = QStringLiteral("it is larger than %1 bytes").arg(maxFileSize);
    else {
        content.resize(qsizetype(st.st_size));
        qsizetype done = 0;
        // The loop reads up to the size fstat gave, retrying on EINTR and stopping at end of file
        // or on an error; if the file shrank meanwhile, content is cut to what was read.
        while (done < content.size()) {
            const ssize_t n = ::read(fd, content.data() + done, size_t(content.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        content.truncate(done);
    }
    ::close(fd);
    if (!error->isEmpty())
        return false;
    const qsizetype end = content.indexOf('\n');
    *password = end < 0 ? content : content.left(end);
    if (password->endsWith('\r'))
        password->chop(1);
    if (password->isEmpty()) {
        *error = QStringLiteral("its first line is empty");
        return false;
    }
    return true;
}
