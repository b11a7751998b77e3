/*
 * Builds the record's text: the timestamped line, a detail escaped onto one line, and quoted forms
 * of device bytes and shown text. recordOneLine, quoteBytes and quoteText all escape through
 * appendEscaped, so every form writes a character the same way. They differ only in which
 * characters they pass to it: quoteBytes and quoteText also escape backslash and double quote, and
 * recordOneLine leaves both as they are.
 */
#include "record/record_text.h"

namespace {

void appendEscaped(QString &out, char32_t c)
{
    switch (c) {
    case '\r':
        out += QLatin1String("\\r");
        return;
    case '\n':
        out += QLatin1String("\\n");
        return;
    case '\t':
        out += QLatin1String("\\t");
        return;
    case '\\':
        out += QLatin1String("\\\\");
        return;
    case '"':
        out += QLatin1String("\\\"");
        return;
    default:
        // Any other character becomes \x with at least two hex digits, and the field grows past
        // 0xff: 0x1b gives \x1b and U+2028 gives \x2028.
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    }
}

bool isControl(char32_t c)
{
    // C0 controls, DEL, C1 controls, and the Unicode line and paragraph separators.
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029;
}

} // namespace

QString recordOneLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Walks code points, so a surrogate pair is tested and copied as one character and never
    // split.
    for (const char32_t c : text.toUcs4()) {
        if (isControl(c))
            appendEscaped(out, c);
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

QString commandsInLastSecond(qint64 count, const QString &topic, const QString &reason)
{
    return QStringLiteral("%1 commands on %2 in the last second: %3").arg(count).arg(topic, reason);
}

QString recordTimestamp(const QDateTime &when)
{
    const QDateTime local = when.toLocalTime();
    // The offset is in seconds east of UTC. For example, -19800 gives minutes 330, printed as
    // -05:30; 3600 gives +01:00.
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
           + QStringLiteral("%1%2:%3")
                 .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString recordMessage(const QString &event, const QString &detail)
{
    if (detail.isEmpty())
        return event;
    return event + QLatin1Char(' ') + recordOneLine(detail);
}

QByteArray recordLine(const QDateTime &when, const QString &event, const QString &detail)
{
    return (recordTimestamp(when) + QLatin1Char(' ') + recordMessage(event, detail)).toUtf8()
           + '\n';
}

QString quoteBytes(const QByteArray &bytes, int maxBytes)
{
    // Caps the quoted part at maxBytes. For example, 300 bytes with the default 256 quote the
    // first 256 and then add " … (300 bytes)" after the closing quote.
    const int shown = int(std::min<qsizetype>(bytes.size(), maxBytes));
    QString out = QStringLiteral("\"");
    out.reserve(shown + 16);
    for (int i = 0; i < shown; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Works byte by byte, so any byte of 0x80 or above is escaped, including every byte of a
        // UTF-8 sequence.
        if (b < 0x20 || b >= 0x7f || b == '\\' || b == '"')
            appendEscaped(out, b);
        else
            out += QLatin1Char(char(b));
    }
    out += QLatin1Char('"');
    if (bytes.size() > shown)
        out += QStringLiteral(" … (%1 bytes)").arg(bytes.size());
    return out;
}

QString quoteText(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const char32_t c : text.toUcs4()) {
        if (isControl(c) || c == '\\' || c == '"')
            appendEscaped(out, c);
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out + QLatin1Char('"');
}
