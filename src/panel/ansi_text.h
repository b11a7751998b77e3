#pragma once

#include <QString>

#include <cstddef>

// Turns received bytes into text one character per byte through the
// Windows-1251 (Cyrillic) table the device's operators are used to. 0x98,
// which that table leaves unassigned, becomes U+0098.
QString ansiToText(const char *data, size_t size);
