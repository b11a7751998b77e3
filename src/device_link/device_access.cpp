/*
 * Decides whether this process may open a device for reading and writing and, when it may not,
 * says why and what would fix it. checkDeviceAccess first stats the path, then asks the kernel
 * through faccessat with the effective ids. Only on EACCES or EPERM does it compare the device's
 * group and mode bits with the user's groups to choose a reason and a remedy. kernelDeviceName and
 * udevRuleGivingItTo build the KERNEL== text that the udev remedies carry. modeLetsReadWrite is a
 * separate mode-bit test for callers that already hold a uid and a group list.
 */
#include "device_link/device_access.h"

#include "common/file_ownership.h"
#include "common/system_error.h"
#include "common/user_identity.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

namespace {

// shift selects the permission triple: 0 for others, 3 for group, 6 for owner. Both bits must be
// set. Example: mode 0660 with shift 3 gives a mask of 060, and 0660 & 060 == 060, so true. With
// shift 0 the mask is 06, and 0660 & 06 is 0, so false.
bool bitsLetReadWrite(mode_t mode, int shift)
{
    const mode_t readWrite = (S_IROTH | S_IWOTH) << shift;
    return (mode & readWrite) == readWrite;
}

// A udev rule that hands the device to the dialout group, the way Debian
// gives serial ports to it, and the user to that group where needed.
QString udevRuleForDialout(const QString &path, const UserIdentity &user)
{
    QString remedy = udevRuleGivingItTo(path, QStringLiteral("dialout"));
    // getgrnam gives null when the system has no dialout group; then only the udev rule is
    // offered, without the usermod advice.
    const struct group *dialout = ::getgrnam("dialout");
    if (dialout && !user.isListedInGroup(dialout->gr_gid))
        remedy += QStringLiteral(
                      ", and add %1 to it (sudo usermod -aG dialout %1, then log in again)")
                      .arg(user.name());
    return remedy;
}

} // namespace

QString udevRuleGivingItTo(const QString &path, const QString &group)
{
    return QStringLiteral("let a udev rule give it to the %1 group (KERNEL==\"%2\", "
                          "GROUP=\"%1\", MODE=\"0660\")")
        .arg(group, kernelDeviceName(path));
}

QString kernelDeviceName(const QString &path)
{
    // canonicalFilePath follows links, so a by-id name resolves to its /dev node; for a path that
    // does not exist it is empty, and the result is empty too. mid(5) drops "/dev/" but keeps
    // subfolders, so "pts/3" stays whole; outside /dev only the last component is kept.
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.startsWith(QLatin1String("/dev/")) ? real.mid(5) : QFileInfo(real).fileName();
}

bool modeLetsReadWrite(const struct stat &st, uid_t uid, const QList<gid_t> &groups)
{
    // Root is granted without looking at the mode bits.
    if (uid == 0)
        return true;
    // Only the first class that matches counts. An owner is judged by the owner bits alone: mode
    // 0066 owned by uid gives false, even though group and others may read and write.
    if (st.st_uid == uid)
        return bitsLetReadWrite(st.st_mode, 6);
    if (groups.contains(st.st_gid))
        return bitsLetReadWrite(st.st_mode, 3);
    return bitsLetReadWrite(st.st_mode, 0);
}

CheckLine checkDeviceAccess(const QString &path, const UserIdentity &user)
{
    const QString what = QStringLiteral("access to ") + path;
    const QByteArray name = QFile::encodeName(path);
    struct stat st = {};
    // A failing stat ends the check with the system's text. Its result is needed further down for
    // the ownership text and the group bits.
    if (::stat(name.constData(), &st) != 0)
        return CheckLine::problem(what, systemErrorText(errno));
    // The kernel's answer for this process's effective user and groups, as
    // open would give it; open itself is not tried.
    if (::faccessat(AT_FDCWD, name.constData(), R_OK | W_OK, AT_EACCESS) == 0)
        return CheckLine::ok(what, user.name() + QStringLiteral(" may read and write it"));
    // errno is saved at once, because the calls that build the messages may change it.
    const int error = errno;
    // Only a permission refusal leads to the ownership analysis; any other error is reported as
    // the system gives it, with no remedy.
    if (error != EACCES && error != EPERM)
        return CheckLine::problem(what, systemErrorText(error));

    const QString ownership = ownershipText(st);
    const QString denied = QStringLiteral("%1 may not read and write it (%2)")
                               .arg(user.name(), ownership);
    // Giving a user the root group is no remedy.
    if (bitsLetReadWrite(st.st_mode, 3) && st.st_gid != 0) {
        const QString group = groupName(st.st_gid);
        // The three cases are tried in order. First, the user is not in the group at all. Second,
        // the user is listed in the group but this process does not have it. Third, the process
        // has the group and is still refused, so the mode is not what stops it.
        if (!user.isListedInGroup(st.st_gid))
            return CheckLine::problem(
                what,
                denied + QStringLiteral(", and %1 is not in the group %2").arg(user.name(), group),
                QStringLiteral("add the user to it: sudo usermod -aG %1 %2, then log in again")
                    .arg(group, user.name()));
        if (!user.hasGroupNow(st.st_gid))
            return CheckLine::problem(
                what,
                denied
                    + QStringLiteral(": %1 is in the group %2, but this login began before it was "
                                     "added")
                          .arg(user.name(), group),
                QStringLiteral("log in again (or start a shell in the group with newgrp %1)")
                    .arg(group));
        return CheckLine::problem(
            what,
            denied
                + QStringLiteral(", although the mode lets the group %1 in: an access control "
                                 "list or a security module refuses it")
                      .arg(group),
            QStringLiteral("getfacl %1 shows the list").arg(path));
    }
    // Reached when the group bits do not allow read and write, or when the group is root. Either
    // way the remedy moves the device to dialout.
    const QString whyNot = bitsLetReadWrite(st.st_mode, 3)
                               ? QStringLiteral(": besides its owner only the root group may")
                               : QStringLiteral(": its mode lets no group read and write it");
    return CheckLine::problem(what, denied + whyNot, udevRuleForDialout(path, user));
}
