#pragma once

// The mouse and the keyboard of a VirtualScreen, through xdotool. Calls
// return false, with the reason in why, when the tool fails.

#include "virtual_screen.h"

#include <QPoint>
#include <QString>
#include <QStringList>

namespace x_input {

// Moves the pointer to a point on the screen and clicks the left button.
bool clickAt(const VirtualScreen &screen, QPoint at, QString *why);
// Presses xdotool key names in turn, e.g. "ctrl+a" or "Return", in the
// window that has the keyboard focus.
bool keys(const VirtualScreen &screen, const QStringList &keys, QString *why);
// Types text key by key into the window that has the keyboard focus.
bool type(const VirtualScreen &screen, const QString &text, QString *why);

} // namespace x_input
