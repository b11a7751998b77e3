/*
 * Picks a chunk's second line: the text between its first and second CR LF pair, cut at the first
 * NUL.
 */
#include "panel/report_line.h"

QString reportLine(const QString &chunkText)
{
    const QString text = chunkText.left(chunkText.indexOf(QChar(0)));
    const QLatin1String crlf("\r\n");
    const qsizetype start = text.indexOf(crlf);
    if (start < 0)
        return QString();
    const qsizetype end = text.indexOf(crlf, start + 2);
    // For "A\r\nB\r\nC", start is 1 and end is 4, so mid(3, 1) gives "B". With no second pair, the
    // rest of the text is returned.
    return text.mid(start + 2, end < 0 ? -1 : end - start - 2);
}
