#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// "HH:MM:SS.mmm" in local time.
std::string wallClockStamp();

// Bytes as a C-like string literal body: printable ASCII as is, the rest
// escaped. At most maxShown bytes are shown, followed by "..." if cut.
std::string escapeBytes(std::string_view bytes, std::size_t maxShown = 48);

// One line on stdout, stamped and flushed at once, so a reader on a pipe sees
// every event as it happens.
void logEvent(const std::string &text);
// A line without a stamp (the banner that names the port).
void logPlain(const std::string &text);
