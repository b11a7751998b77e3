#pragma once

#include <QString>

#include <sys/stat.h>

// Who owns a file and what its mode lets whom do, in the words ls -l uses:
// "owner root, group dialout, mode 0660 (crw-rw----)".
QString ownershipText(const struct stat &st);

// The mode as ls -l shows it: "crw-rw----".
QString modeText(mode_t mode);
