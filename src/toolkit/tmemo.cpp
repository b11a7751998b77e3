#include "toolkit/tmemo.h"

#include "toolkit/memo_text.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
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
    QTextDocument *doc = document();
    // Nothing has moved the caret or scrolled the box since the last SetText.
    const QTextCursor caret = textCursor();
    const bool asLeft = m_onlyShowing && caret.position() == 0 && !caret.hasSelection()
                        && !doc->isEmpty();
    // Showing a text needs only the paragraphs in view. In its usual fitting
    // QPlainTextEdit lays out the last paragraphs on every change, to know
    // how far the box scrolls; in centre-on-scroll fitting it counts lines
    // without laying anything out. The box keeps that until something may
    // scroll it (ReadyToScroll).
    m_onlyShowing = true;
    setCenterOnScroll(true);
    // Replacing the text is not something the operator can undo.
    doc->setUndoRedoEnabled(false);
    if (asLeft)
        replaceText(kept);
    else
        putText(kept);
    doc->setUndoRedoEnabled(true);
}

// The text replaced in a box that shows its start with the caret there: the
// new text goes in after the old one, which then goes. The caret stays at
// the start untouched (a caret set anew would stop blinking for a moment,
// and a focused box gets a chunk every poll).
void TMemo::replaceText(const QString &text)
{
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    const int oldEnd = cursor.position();
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    insertText(cursor, text);
    cursor.setPosition(0);
    cursor.setPosition(oldEnd + 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

// The text put into a cleared box, shown from its start with the caret there.
void TMemo::putText(const QString &text)
{
    QTextDocument *doc = document();
    clear();
    // The caret stays out of the insert. It would ride along to the end of
    // the new text, and moving it back to the start lays out every paragraph
    // on the way to find where it was.
    setTextCursor(QTextCursor());
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    insertText(cursor, text);
    cursor.endEditBlock();
    setTextCursor(QTextCursor(doc));
}

void TMemo::ReadyToScroll()
{
    if (!m_onlyShowing)
        return;
    m_onlyShowing = false;
    // The box scrolls through its paragraphs by their line counts, a
    // paragraph not laid out yet counting as one line, so which paragraphs
    // are laid out decides its scroll range and where a scroll lands. Lay
    // out those that putting the text in used to: the ones within two box
    // heights of the top, which Qt walks through to find a caret left at the
    // end of the new text, and (in the usual fitting) the last ones.
    blockBoundingGeometry(document()->lastBlock());
    setCenterOnScroll(false);
}

void TMemo::LinesAdd(const QString &line)
{
    // A log shows its end: the box scrolls.
    ReadyToScroll();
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

namespace {

// What may scroll the box or move its caret: the operator's input, and the
// timer that scrolls while a selection is dragged past the edge.
bool mayScroll(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::FocusIn:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::Timer:
        return true;
    case QEvent::MouseMove:
        return static_cast<const QMouseEvent *>(event)->buttons() != Qt::NoButton;
    default:
        return false;
    }
}

} // namespace

bool TMemo::event(QEvent *event)
{
    if (mayScroll(event))
        ReadyToScroll();
    return TControl<QPlainTextEdit>::event(event);
}

bool TMemo::viewportEvent(QEvent *event)
{
    if (mayScroll(event))
        ReadyToScroll();
    return TControl<QPlainTextEdit>::viewportEvent(event);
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

// The first count lines of the paragraph as the box shows them. A paragraph
// the box has not laid out yet is laid out here only as far as needed, with
// its own QTextLayout and the steps QPlainTextDocumentLayout takes (the
// document's text option, the layout's width less the margins), so the
// lines break where the box breaks them: where a line ends depends only on
// where it starts. The layout is cleared again, and the box lays the whole
// paragraph out itself when it shows it.
QList<TMemo::LineSpan> TMemo::firstLines(const QTextBlock &block, int count) const
{
    const QTextDocument *doc = document();
    const auto *docLayout = qobject_cast<QPlainTextDocumentLayout *>(doc->documentLayout());
    Q_ASSERT(docLayout);
    QTextLayout *layout = block.layout();
    // The layout's width shows only as its frame's, which is the widest line
    // instead when a line overflows (a box narrower than one letter); the box
    // set it from its viewport. Should the two differ, the box lays the
    // paragraph out itself.
    const qreal textWidth = docLayout->frameBoundingRect(nullptr).width();
    if (layout->lineCount() == 0 && textWidth != viewport()->width())
        docLayout->ensureBlockLayout(block);

    QList<LineSpan> spans;
    if (layout->lineCount() > 0) {
        for (int i = 0; i < layout->lineCount() && i < count; ++i)
            spans.append({layout->lineAt(i).textStart(), layout->lineAt(i).textLength()});
        return spans;
    }
    const QTextOption option = doc->defaultTextOption();
    layout->setTextOption(option);
    int extraMargin = 0;
    if (option.flags() & QTextOption::AddSpaceForLineAndParagraphSeparators)
        extraMargin += QFontMetrics(block.charFormat().font()).horizontalAdvance(QChar(0x21B5));
    qreal availableWidth = textWidth > 0 ? textWidth : qreal(INT_MAX);
    availableWidth -= 2 * doc->documentMargin() + extraMargin;
    layout->beginLayout();
    while (spans.size() < count) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(availableWidth);
        spans.append({line.textStart(), line.textLength()});
    }
    layout->endLayout();
    layout->clearLayout();
    return spans;
}

QString TMemo::Line(int n) const
{
    if (n < 0)
        return QString();
    followPendingResize();
    int first = 0; // the number of the block's first line
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QList<LineSpan> spans = firstLines(block, n - first + 1);
        if (n - first < spans.size()) {
            const LineSpan line = spans[n - first];
            return paragraphText(block).mid(line.start, line.length);
        }
        first += int(spans.size());
    }
    return QString();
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
