#pragma once

// What a VirtualScreen shows, grabbed with ImageMagick's import.

#include "virtual_screen.h"

#include <QColor>
#include <QPoint>
#include <QString>

#include <optional>

namespace screenshot {

// The colour at a point of the screen.
std::optional<QColor> pixelAt(const VirtualScreen &screen, QPoint at, QString *why);
// Saves a window, or the whole screen for "root", as an image at path (its
// type by its extension).
bool grab(const VirtualScreen &screen, const QString &window, const QString &path, QString *why);

} // namespace screenshot
