#pragma once

#include "toolkit/colors.h"
#include "toolkit/tcontrol.h"

#include <QPlainTextEdit>
#include <QTextBlock>

// Multi-line text box: wraps words at its width, has no scroll bars, takes
// typing and Enter (Tab moves on to the next control).
//
// Text is broken into shown lines only at CR LF pairs and at the wrap points
// of the box's current width. A lone CR or LF breaks nothing: it is shown as
// a visible symbol and given back as CR or LF by Text() and Line(). The text
// ends at the first NUL put into it. These rules live in memo_text.h.
//
// A box given its text by SetText only shows it until something may scroll
// it: typing, the mouse, the wheel, focus, LinesAdd. Until then Qt fits its
// scroll range without laying out the last paragraphs (QPlainTextEdit's
// centre-on-scroll fitting), and Line(n) lays out only the lines it needs.
// What it shows is the same; code that scrolls the box through
// QPlainTextEdit's own functions right after SetText calls ReadyToScroll()
// first.
class TMemo : public TControl<QPlainTextEdit>
{
    Q_OBJECT
public:
    explicit TMemo(QWidget *parent = nullptr);

    // The shown lines' paragraphs joined with CR LF; gives back exactly what
    // SetText was given (up to a NUL).
    QString Text() const;
    // Replaces the text and puts the caret at its start. The text the box
    // already holds (as Text() gives it) changes nothing, caret and
    // selection included.
    void SetText(const QString &text);

    // Appends one line at the end, the way a log grows: on an empty box the
    // line becomes the whole text, otherwise CR LF and the line are appended
    // (after a text ending in CR LF, the empty last line the box shows stays
    // in front of the new one). Shows the end of the text.
    void LinesAdd(const QString &line);

    // Line n (from 0) as the box shows it, without its line break; empty for
    // a line that does not exist.
    QString Line(int n) const;
    // Lines the box shows; 0 for an empty box.
    int LineCount() const;

    // Lays out the whole text and fits the scroll range to it the way Qt
    // does for a box that scrolls (see above); done before every input that
    // may scroll the box and by LinesAdd.
    void ReadyToScroll();

    TColor Color() const { return palette().color(QPalette::Base); }
    void SetColor(const TColor &color);

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct LineSpan
    {
        int start, length;
    };
    template <class Visit>
    void forEachShownLine(Visit visit) const;
    QList<LineSpan> firstLines(const QTextBlock &block, int count) const;
    static QString paragraphText(const QTextBlock &block);
    void insertText(QTextCursor &cursor, const QString &text);
    void replaceText(const QString &text);
    void putText(const QString &text);
    void followPendingResize() const;

    bool m_onlyShowing = false; // since SetText, until ReadyToScroll
};
