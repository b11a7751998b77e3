#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

// TMemo's text rules, apart from the widget that lays the text out.
//
// A memo's text is its paragraphs joined by CR LF pairs; nothing else starts
// a new paragraph. A lone CR or LF, and every other character Qt would turn
// into a paragraph or line break, stays inside its paragraph and is shown as
// a visible stand-in, one character for one, which reading maps back. The
// text ends at its first NUL.
namespace MemoText {

// The text up to its first NUL.
QString cutAtNul(const QString &text);

// The paragraphs between CR LF pairs; the empty text is one empty paragraph.
// joinParagraphs gives the split text back.
QStringList splitParagraphs(const QString &text);
QString joinParagraphs(const QStringList &paragraphs);

// A piece of a paragraph as the box holds it: ordinary text, or stand-in
// symbols for the character original.
struct ShownRun
{
    QString text;
    QChar original; // null for ordinary text

    bool isStandIn() const { return !original.isNull(); }
    bool operator==(const ShownRun &other) const
    {
        return text == other.text && original == other.original;
    }
};

// The paragraph as the box shows it, in runs that are never empty: each
// character shown as itself or, if Qt would break there, as its stand-in.
// The shown text is as long as the paragraph, so positions in one are
// positions in the other.
QList<ShownRun> shownRuns(const QString &paragraph);

// The paragraph that the runs show. A stand-in run may hold more than its
// symbols (what is typed right after a stand-in takes on its run); only the
// symbols are mapped back, and a symbol in an ordinary run stays itself.
QString paragraphFromShown(const QList<ShownRun> &runs);

} // namespace MemoText
