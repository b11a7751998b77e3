#pragma once

// Text read off a VirtualScreen by OCR (tesseract), for what a window shows
// but offers no way to copy.

#include "virtual_screen.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace screen_text {

// The text of a window, one entry per line that is not blank, with the
// typographic quotes OCR makes of plain ones made plain again. The
// window's left skipLeft pixels are left out: an icon there would be read
// as letters.
std::optional<QStringList> readWindow(const VirtualScreen &screen, const QString &window,
                                      int skipLeft, QString *why);

} // namespace screen_text
