/*
 * Implements the memo's text rules: a text is cut at its first NUL and split into paragraphs at CR
 * LF pairs. Each paragraph becomes runs in which every character Qt would break at is swapped for
 * a visible symbol that remembers the character, and the runs map back to the paragraph.
 */
#include "toolkit/memo_text.h"

namespace MemoText {

namespace {

const QLatin1String CrLf("\r\n");

// The characters that QTextCursor would make a paragraph break of, or
// QTextLayout a line break.
bool needsStandIn(QChar c)
{
    switch (c.unicode()) {
    case u'\r':
    case u'\n':
    case QChar::LineSeparator:
    case QChar::ParagraphSeparator:
    case 0xFDD0: // QTextBeginningOfFrame
    case 0xFDD1: // QTextEndOfFrame
        return true;
    default:
        return false;
    }
}

// One character for one keeps positions aligned. CR and LF get their own symbols, and every other
// breaking character shows as the replacement character, so only the run's original says which
// character it was.
QChar standIn(QChar original)
{
    switch (original.unicode()) {
    case u'\r':
        return QChar(0x240D); // SYMBOL FOR CARRIAGE RETURN
    case u'\n':
        return QChar(0x240A); // SYMBOL FOR LINE FEED
    default:
        return QChar(QChar::ReplacementCharacter);
    }
}

} // namespace

QString cutAtNul(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

QStringList splitParagraphs(const QString &text)
{
    return text.split(CrLf);
}

QString joinParagraphs(const QStringList &paragraphs)
{
    return paragraphs.join(CrLf);
}

QList<ShownRun> shownRuns(const QString &paragraph)
{
    QList<ShownRun> runs;
    const auto append = [&runs](QChar shown, QChar original) {
        // A new run starts whenever the original changes, so "a\r\rb" gives three runs: "a", two
        // CR symbols with original CR, and "b".
        if (runs.isEmpty() || runs.last().original != original)
            runs.append({QString(), original});
        runs.last().text += shown;
    };
    for (const QChar c : paragraph) {
        if (needsStandIn(c))
            append(standIn(c), c);
        else
            append(c, QChar());
    }
    return runs;
}

QString paragraphFromShown(const QList<ShownRun> &runs)
{
    QString paragraph;
    for (const ShownRun &run : runs) {
        if (run.isStandIn())
            paragraph += QString(run.text).replace(standIn(run.original), run.original);
        else
            paragraph += run.text;
    }
    return paragraph;
}

} // namespace MemoText
