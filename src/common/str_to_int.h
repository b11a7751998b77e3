#pragma once

#include <QString>

#include <cstdint>

// Reads a whole text as a 32-bit integer: leading spaces, an optional sign,
// then decimal digits (value within int32) or up to eight hexadecimal digits
// after "$", "x", "X", "0x" or "0X" (taken as a 32-bit pattern). Nothing else
// may appear. Throws EConvertError naming the text otherwise.
int32_t StrToInt(const QString &s);
