// PanelSession's operator actions on the window and its error box: clicks
// and keys, the clipboard, the screen's colours and text.
#include "panel_session.h"

#include "clipboard.h"
#include "screen_text.h"
#include "screenshot.h"
#include "vocabulary/form1.h"
#include "x_input.h"
#include "x_windows.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The message box's icon sits in its left 44 pixels.
constexpr int boxIconWidth = 44;

} // namespace

// ----------------------------------------------- the operator's actions ---

bool PanelSession::clickAt(QPoint client)
{
    // client is an offset inside the client area, so the screen point is the area's top-left plus
    // client.
    return x_input::clickAt(m_screen, m_clientArea.topLeft() + client, &m_error);
}

bool PanelSession::click(const QString &control)
{
    // Looks the control up by name. An unknown name fails before anything is clicked.
    const auto c = form1::control(control);
    if (!c)
        return fail(QStringLiteral("no control named %1").arg(control));
    return clickAt(c->bounds.center());
}

bool PanelSession::focusAndClick(const QString &control)
{
    // Focus comes first so the click and any following keys reach the main window. The && chain
    // stops at the first failure, leaving its reason in m_error.
    return x_windows::focus(m_screen, m_window, &m_error) && click(control);
}

bool PanelSession::keys(const QStringList &keys, const QString &window)
{
    // An empty window means the main one.
    return x_windows::focus(m_screen, window.isEmpty() ? m_window : window, &m_error)
           && x_input::keys(m_screen, keys, &m_error);
}

bool PanelSession::typeInto(const QString &control, const QString &text)
{
    // ctrl+a selects the existing text so the typed text replaces it.
    return focusAndClick(control) && x_input::keys(m_screen, {QStringLiteral("ctrl+a")}, &m_error)
           && x_input::type(m_screen, text, &m_error);
}

bool PanelSession::pasteInto(const QString &control, const QByteArray &bytes)
{
    // The clipboard is filled before the field is focused, then ctrl+a and ctrl+v paste over the
    // whole field.
    return clipboard::set(m_screen, bytes, &m_error) && focusAndClick(control)
           && x_input::keys(m_screen, {QStringLiteral("ctrl+a"), QStringLiteral("ctrl+v")},
                            &m_error);
}

bool PanelSession::moveWindow(QPoint topLeft)
{
    if (!x_windows::move(m_screen, m_window, topLeft, &m_error))
        return false;
    // The stored rectangle moves only after the move succeeded and keeps its size, so later
    // clickAt and pixelAt calls use the new position.
    m_clientArea.moveTopLeft(topLeft);
    return true;
}

std::optional<QString> PanelSession::readText(const QString &control)
{
    // The stamp is taken before the copy, so an owner from an earlier copy is not taken for this
    // one.
    const auto before = clipboard::ownerStamp(m_screen);
    if (!focusAndClick(control)
        || !x_input::keys(m_screen, {QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}, &m_error))
        return std::nullopt;
    if (!clipboard::waitForNewOwner(m_screen, before, 5000, &m_error)) {
        // Replaces the bare timeout reason with one that names the control.
        fail(QStringLiteral("ctrl+c in %1 did not take the clipboard").arg(control));
        return std::nullopt;
    }
    return clipboard::text(m_screen, &m_error);
}

QString PanelSession::textOf(const QString &control)
{
    const auto text = readText(control);
    if (!text)
        qWarning("%s", qPrintable(m_error));
    return text.value_or(QStringLiteral("<unreadable>"));
}

std::optional<QColor> PanelSession::pixelAt(QPoint client)
{
    return screenshot::pixelAt(m_screen, m_clientArea.topLeft() + client, &m_error);
}

// ---------------------------------------------------------- the error box ---

QString PanelSession::errorBoxPattern() const
{
    // Matches a caption that is exactly the program's file name, with the directory dropped and
    // any regex characters escaped.
    return QLatin1Char('^') + QRegularExpression::escape(QFileInfo(m_executable).fileName())
           + QLatin1Char('$');
}

std::optional<QString> PanelSession::waitForErrorBox(int timeoutMs)
{
    return x_windows::findVisible(m_screen, pid(), errorBoxPattern(), true, timeoutMs, &m_error);
}

bool PanelSession::waitForNoErrorBox(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QString stillThere;
    // Loops while a box is still found. Its reasons go to stillThere, so m_error is left alone.
    while (x_windows::findVisible(m_screen, pid(), errorBoxPattern(), false, 5000, &stillThere)) {
        // The deadline is checked only while a box is still found.
        if (deadline.hasExpired())
            return fail(QStringLiteral("the error box is still up"));
        QTest::qWait(50);
    }
    return true;
}

QString PanelSession::errorBoxLine()
{
    // Qt copies a message box's text with ctrl+c only on Windows, and its
    // label is not selectable, so the text is read off the screen.
    const auto box = waitForErrorBox();
    // The icon strip of boxIconWidth pixels is cut off before OCR.
    const auto lines = box ? screen_text::readWindow(m_screen, *box, boxIconWidth, &m_error)
                           : std::nullopt;
    if (lines && !lines->isEmpty())
        return lines->first();
    // When a box was read but gave no text, that becomes the reason; otherwise m_error holds the
    // earlier failure.
    if (lines)
        fail(QStringLiteral("no text read off the box"));
    qWarning("%s", qPrintable(m_error));
    return QStringLiteral("<unreadable>");
}

bool PanelSession::dismissErrorBox()
{
    const auto box = waitForErrorBox();
    // Return goes to the box's own window, not the main one.
    return box && keys({QStringLiteral("Return")}, *box) && waitForNoErrorBox();
}
