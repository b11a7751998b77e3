/*
 * Finds, measures, focuses, moves and closes windows on a VirtualScreen, the first four through
 * xdotool and closing through a client message sent with xcb. A window is named by the decimal id
 * string findVisible returns, which the others hand back to xdotool or parse with toUInt.
 */
#include "x_windows.h"

#include <QMap>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace x_windows {

std::optional<QString> findVisible(const VirtualScreen &screen, qint64 pid,
                                   const QString &namePattern, bool wait, int timeoutMs,
                                   QString *why)
{
    QStringList args{QStringLiteral("search")};
    // With --sync, xdotool keeps searching until some window matches instead of answering at once.
    if (wait)
        args << QStringLiteral("--sync");
    args << QStringLiteral("--all") << QStringLiteral("--onlyvisible") << QStringLiteral("--pid")
         << QString::number(pid) << QStringLiteral("--name") << namePattern;
    const ToolResult r = screen.run(QStringLiteral("xdotool"), args, timeoutMs);
    // Matches come one id per line; only the first is kept, and an empty first line counts as no
    // window even when the tool succeeded.
    const QByteArray first = r.out.split('\n').value(0).trimmed();
    if (!r.ok() || first.isEmpty()) {
        *why = QStringLiteral("no visible window %1 of pid %2: ").arg(namePattern).arg(pid)
               + r.describe(QStringLiteral("xdotool"));
        return std::nullopt;
    }
    return QString::fromLatin1(first);
}

std::optional<QRect> clientArea(const VirtualScreen &screen, const QString &window, QString *why)
{
    const auto shell = screen.runChecked(
        QStringLiteral("xdotool"),
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}, why);
    if (!shell)
        return std::nullopt;
    QMap<QString, int> v;
    // The --shell output is KEY=VALUE lines. A line without '=', or one starting with it, is
    // skipped, and a missing key or non-numeric value reads as 0; "X=16" gives X 16.
    for (const QByteArray &line : shell->split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            v.insert(QString::fromLatin1(line.left(eq)), line.mid(eq + 1).toInt());
    }
    return QRect(v.value(QStringLiteral("X")), v.value(QStringLiteral("Y")),
                 v.value(QStringLiteral("WIDTH")), v.value(QStringLiteral("HEIGHT")));
}

bool focus(const VirtualScreen &screen, const QString &window, QString *why)
{
    return screen
        .runChecked(QStringLiteral("xdotool"),
                    {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, why)
        .has_value();
}

bool move(const VirtualScreen &screen, const QString &window, QPoint topLeft, QString *why)
{
    return screen
        .runChecked(QStringLiteral("xdotool"),
                    {QStringLiteral("windowmove"), QStringLiteral("--sync"), window,
                     QString::number(topLeft.x()), QString::number(topLeft.y())},
                    why)
        .has_value();
}

bool close(const VirtualScreen &screen, const QString &window, QString *why)
{
    xcb_connection_t *c = xcb_connect(screen.display().toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        *why = QStringLiteral("cannot connect to %1").arg(screen.display());
        return false;
    }
    auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        // A failed intern yields XCB_ATOM_NONE; freeing a null reply does nothing.
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return a;
    };
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    // The id must be decimal; toUInt gives 0 for anything else.
    ev.window = window.toUInt();
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask, X delivers the event to the client that created the window.
    xcb_send_event(c, 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
    // A round trip, so the message has reached the server before we go.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return true;
}

} // namespace x_windows
