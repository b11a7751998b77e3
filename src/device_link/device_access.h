#pragma once

#include "common/check_line.h"

#include <QList>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

class UserIdentity;

// Whether a user may open a device for reading and writing, told without
// opening it: the kernel's own answer for this process (faccessat), and,
// when it is no, the device's owner, group and mode beside the user's
// groups, to say what would let the user in.
CheckLine checkDeviceAccess(const QString &path, const UserIdentity &user);

// The device's name as udev rules match it (KERNEL==): its real path under
// /dev, "ttyUSB0" for /dev/serial/by-id/usb-...-port0, "pts/3".
QString kernelDeviceName(const QString &path);

// The remedy that gives the device to group: "let a udev rule give it to
// the dialout group (KERNEL==\"ttyUSB0\", GROUP=\"dialout\", MODE=\"0660\")".
QString udevRuleGivingItTo(const QString &path, const QString &group);

// Whether the mode bits let a process of user uid with these groups read
// and write a file owned as st is. Root may; ACLs and security modules are
// not known here.
bool modeLetsReadWrite(const struct stat &st, uid_t uid, const QList<gid_t> &groups);
