/*
 * Renders a stat result the way ls -l does: a file type letter and three rwx triples, plus the
 * owner and group names and the octal mode.
 */
#include "common/file_ownership.h"

#include "common/user_identity.h"

QString modeText(mode_t mode)
{
    QString text;
    if (S_ISCHR(mode))
        text += QLatin1Char('c');
    else if (S_ISDIR(mode))
        text += QLatin1Char('d');
    else if (S_ISLNK(mode))
        text += QLatin1Char('l');
    else if (S_ISBLK(mode))
        text += QLatin1Char('b');
    else if (S_ISFIFO(mode))
        text += QLatin1Char('p');
    else if (S_ISSOCK(mode))
        text += QLatin1Char('s');
    else
        text += QLatin1Char('-');
    const char letters[] = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit)
        text += (mode & (0400 >> bit)) ? QLatin1Char(letters[bit]) : QLatin1Char('-');
    return text;
}

QString ownershipText(const struct stat &st)
{
    return QStringLiteral("owner %1, group %2, mode %3 (%4)")
        .arg(userName(st.st_uid), groupName(st.st_gid))
        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
        .arg(modeText(st.st_mode));
}
