// StrToInt against a plain reference reading of the same rules.
#include "common/exception.h"
#include "common/str_to_int.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

// Gives nullopt exactly where StrToInt is expected to throw: only leading spaces are skipped, then
// an optional sign, then a hex prefix of $, x, X, 0x or 0X.
std::optional<int32_t> reference(const QString &s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i] == u' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    bool hex = false;
    // The one-character prefixes are tried first; a bare "0x" leaves no digits and is rejected.
    if (i < s.size() && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
        hex = true;
        i += 1;
    } else if (s.mid(i, 2) == u"0x" || s.mid(i, 2) == u"0X") {
        hex = true;
        i += 2;
    }
    const QString digits = s.mid(i);
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits) {
        const bool dec = c >= u'0' && c <= u'9';
        const bool hexLetter = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!(dec || (hex && hexLetter)))
            return std::nullopt;
    }
    if (hex) {
        // Leading zeros count here, so "000000001" is rejected; a negative value wraps, e.g.
        // "-$FFFFFFFF" gives 0u - 0xFFFFFFFF = 1.
        if (digits.size() > 8)
            return std::nullopt;
        uint32_t v = uint32_t(std::strtoul(digits.toLatin1().constData(), nullptr, 16));
        return int32_t(negative ? 0u - v : v);
    }
    QString significant = digits;
    // Leading zeros are dropped so at most ten significant digits reach strtoll, which then cannot
    // overflow; "-2147483648" passes the range check, "2147483648" fails it.
    while (significant.size() > 1 && significant.startsWith(u'0'))
        significant.remove(0, 1);
    if (significant.size() > 10)
        return std::nullopt;
    long long v = std::strtoll(significant.toLatin1().constData(), nullptr, 10);
    if (negative)
        v = -v;
    if (v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return int32_t(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Mostly ASCII, as typed; UTF-8 so other characters appear too.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<int32_t> expected = reference(text);
    try {
        const int32_t got = StrToInt(text);
        if (!expected || *expected != got)
            std::abort();
    } catch (const EConvertError &e) {
        // A throw must match a rejection, with the whole input quoted in the message.
        if (expected
            || e.Message() != QStringLiteral("'%1' is not a valid integer value").arg(text))
            std::abort();
    }
    return 0;
}
