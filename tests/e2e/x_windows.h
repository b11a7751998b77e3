#pragma once

// The windows on a VirtualScreen, found and handled as a window manager
// does: by owner and name, focused, moved and asked to close. There is no
// window manager on the screen, so the tests do its part. Calls that can
// fail return false or nothing, with the reason in why.

#include "virtual_screen.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace x_windows {

// The first visible window of process pid whose name matches the regular
// expression namePattern; with wait, waits up to timeoutMs for one.
std::optional<QString> findVisible(const VirtualScreen &screen, qint64 pid,
                                   const QString &namePattern, bool wait, int timeoutMs,
                                   QString *why);
// Where the window's client area is on the screen.
std::optional<QRect> clientArea(const VirtualScreen &screen, const QString &window, QString *why);
// Gives the window the keyboard focus, as a click-to-focus manager would.
bool focus(const VirtualScreen &screen, const QString &window, QString *why);
// Moves the window so its client area starts at topLeft.
bool move(const VirtualScreen &screen, const QString &window, QPoint topLeft, QString *why);
// Sends WM_DELETE_WINDOW, the message a window manager's close button sends.
bool close(const VirtualScreen &screen, const QString &window, QString *why);

} // namespace x_windows
