#include "common/str_to_int.h"

#include "common/exception.h"

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool isDecimal(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

} // namespace

int32_t StrToInt(const QString &s)
{
    const auto fail = [&s]() {
        return EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    };

    const qsizetype n = s.size();
    qsizetype i = 0;
    // Only the space counts as a blank; tabs and other control characters
    // are not numbers.
    while (i < n && s[i] == QLatin1Char(' '))
        ++i;

    bool negative = false;
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
    }

    bool hex = false;
    if (i < n
        && (s[i] == QLatin1Char('$') || s[i] == QLatin1Char('x') || s[i] == QLatin1Char('X'))) {
        hex = true;
        ++i;
    } else if (i + 1 < n && s[i] == QLatin1Char('0')
               && (s[i + 1] == QLatin1Char('x') || s[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }

    const qsizetype digitsStart = i;
    if (hex) {
        uint32_t pattern = 0;
        for (; i < n; ++i) {
            const int d = hexValue(s[i]);
            // Eight digits fill the 32 bits; leading zeros count like any digit.
            if (d < 0 || i - digitsStart == 8)
                throw fail();
            pattern = (pattern << 4) | uint32_t(d);
        }
        if (i == digitsStart)
            throw fail();
        // The sign negates the bit pattern modulo 2^32, so "-$80000000" is
        // INT32_MIN like "$80000000".
        return int32_t(negative ? 0u - pattern : pattern);
    }

    // Accumulate as a magnitude so that INT32_MIN, whose magnitude has no
    // positive int32, still fits.
    const uint32_t limit = negative ? uint32_t(INT32_MAX) + 1u : uint32_t(INT32_MAX);
    uint32_t magnitude = 0;
    for (; i < n; ++i) {
        if (!isDecimal(s[i]))
            throw fail();
        const uint32_t d = s[i].unicode() - u'0';
        if (magnitude > (limit - d) / 10)
            throw fail();
        magnitude = magnitude * 10 + d;
    }
    if (i == digitsStart)
        throw fail();
    return negative ? int32_t(0u - magnitude) : int32_t(magnitude);
}
