#pragma once

// The CLIPBOARD selection of a VirtualScreen, through xclip: what a test
// pastes, and what a window copies for the test to read.

#include "virtual_screen.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace clipboard {

// Makes bytes the clipboard's content, offered as UTF8_STRING whether or
// not they are valid UTF-8 (xclip keeps serving them in the background).
bool set(const VirtualScreen &screen, const QByteArray &bytes, QString *why);
// When the clipboard's owner took it; nothing when it has no owner. A copy
// has happened once this changes.
std::optional<QByteArray> ownerStamp(const VirtualScreen &screen);
// Waits up to timeoutMs for an owner other than the one stamped before.
bool waitForNewOwner(const VirtualScreen &screen, const std::optional<QByteArray> &before,
                     int timeoutMs, QString *why);
// The clipboard's content as UTF8_STRING.
std::optional<QString> text(const VirtualScreen &screen, QString *why);

} // namespace clipboard
