#include "toolkit/tmemo.h"

#include "toolkit/memo_text.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QResizeEvent>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextLayout>

namespace {

// Stand-ins go into the document in a character format that remembers the
// original. Only stand-ins carrying that mark are mapped back, so a stand-in
// symbol that is genuinely part of the text stays what it is.
constexpr int StandInFor = QTextFormat::UserProperty + 1;

} // namespace

TMemo::TMemo(QWidget *parent) : TControl<QPlainTextEdit>(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    SetColor(clWindow);
}

void TMemo::SetColor(const TColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, color);
    setPalette(pal);
}

QString TMemo::paragraphText(const QTextBlock &block)
{
    QList<MemoText::ShownRun> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QVariant original = fragment.charFormat().property(StandInFor);
        runs.append(
            {fragment.text(), original.isValid() ? QChar(char16_t(original.toUInt())) : QChar()});
    }
    return MemoText::paragraphFromShown(runs);
}

QString TMemo::Text() const
{
    QStringList paragraphs;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        paragraphs << paragraphText(block);
    return MemoText::joinParagraphs(paragraphs);
}

void TMemo::insertText(QTextCursor &cursor, const QString &text)
{
    // A fresh format, not the cursor's: after a stand-in the cursor would
    // hand its mark on to ordinary text.
    const QTextCharFormat plain;
    const QStringList paragraphs = MemoText::splitParagraphs(text);
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            cursor.insertBlock(QTextBlockFormat(), plain);
        for (const MemoText::ShownRun &run : MemoText::shownRuns(paragraphs[i])) {
            QTextCharFormat format = plain;
            if (run.isStandIn())
                format.setProperty(StandInFor, uint(run.original.unicode()));
            cursor.insertText(run.text, format);
        }
    }
}

void TMemo::SetText(const QString &text)
{
    const QString kept = MemoText::cutAtNul(text);
    // The text it already holds changes nothing: the caret and selection stay
    // where the operator put them.
    if (kept == Text())
        return;
    // Replacing the text is not something the operator can undo.
    document()->setUndoRedoEnabled(false);
    clear();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    insertText(cursor, kept);
    cursor.endEditBlock();
    document()->setUndoRedoEnabled(true);
    moveCursor(QTextCursor::Start);
}

void TMemo::LinesAdd(const QString &line)
{
    QTextDocument *doc = document();
    // A log grows for as long as the program runs; keeping every append for
    // undo would grow memory without bound.
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // A text ending in CR LF shows an empty last line, and that line stays:
    // the new one goes after it, so that every added line, empty ones too,
    // is a line of its own.
    if (!doc->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    insertText(cursor, MemoText::cutAtNul(line));
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(true);
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
}

void TMemo::followPendingResize() const
{
    // A hidden box gets its resize only when shown, so until then its
    // document would still be laid out for the old width. Deliver the box's
    // and then its viewport's (which sets the layout width) now, as Qt would
    // on show.
    auto *self = const_cast<TMemo *>(this);
    for (QWidget *widget : {static_cast<QWidget *>(self), viewport()}) {
        if (!widget->testAttribute(Qt::WA_PendingResizeEvent))
            continue;
        widget->ensurePolished();
        widget->setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent resize(widget->size(), QSize());
        QCoreApplication::sendEvent(widget, &resize);
    }
}

// Calls visit(paragraph, start, length) for each shown line in order
// until it returns false. The lines come from the box's own document layout,
// the one it draws with.
template <class Visit>
void TMemo::forEachShownLine(Visit visit) const
{
    followPendingResize();
    const auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document()->documentLayout());
    Q_ASSERT(layout);
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        layout->ensureBlockLayout(block);
        const QTextLayout *lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            if (!visit(block, line.textStart(), line.textLength()))
                return;
        }
    }
}

QString TMemo::Line(int n) const
{
    QString result;
    if (n < 0)
        return result;
    int index = 0;
    forEachShownLine([&](const QTextBlock &block, int start, int length) {
        if (index++ < n)
            return true;
        result = paragraphText(block).mid(start, length);
        return false;
    });
    return result;
}

int TMemo::LineCount() const
{
    if (document()->isEmpty())
        return 0;
    int count = 0;
    forEachShownLine([&](const QTextBlock &, int, int) {
        ++count;
        return true;
    });
    return count;
}

void TMemo::keyPressEvent(QKeyEvent *event)
{
    // Shift+Enter would put a line separator inside the paragraph; here every
    // Enter starts a new line (CR LF).
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers().testFlag(Qt::ShiftModifier)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                        event->text(), event->isAutoRepeat(), ushort(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
