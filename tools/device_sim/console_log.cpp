/*
 * Writes the simulator's console log to stdout. Each event line gets a local wall-clock stamp, and
 * raw line bytes are shown as an escaped, length-capped literal body.
 */
#include "console_log.h"

#include <cstdio>
#include <ctime>

std::string wallClockStamp()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    char buf[32];
    // The milliseconds come from the nanoseconds; for example, tv_nsec 123456789 / 1000000 gives
    // 123.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min,
                  local.tm_sec, ts.tv_nsec / 1000000);
    return buf;
}

std::string escapeBytes(std::string_view bytes, std::size_t maxShown)
{
    std::string out;
    const std::size_t shown = bytes.size() < maxShown ? bytes.size() : maxShown;
    for (std::size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        default:
            // Bytes 0x20 to 0x7e pass through unchanged. Any other byte becomes four characters,
            // such as 0x07 as \x07, and hex[5] holds those four plus the terminator.
            if (c >= 0x20 && c < 0x7f) {
                out += char(c);
            } else {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            }
        }
    }
    // With the default maxShown of 48, a 50-byte input shows its first 48 bytes, followed by
    // "...".
    if (shown < bytes.size())
        out += "...";
    return out;
}

void logEvent(const std::string &text)
{
    logPlain(wallClockStamp() + ' ' + text);
}

void logPlain(const std::string &text)
{
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
