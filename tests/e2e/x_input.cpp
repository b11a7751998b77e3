/*
 * Drives the pointer and keyboard by running xdotool on the VirtualScreen: each call builds one
 * argument list and succeeds when runChecked gives a value, with the reason in why otherwise.
 */
#include "x_input.h"

namespace x_input {

namespace {

// The pause between two keys, as a person types.
const QString keyDelayMs = QStringLiteral("50");

// The tool's printed output is dropped; only whether runChecked returned a value matters.
bool xdotool(const VirtualScreen &screen, const QStringList &args, QString *why)
{
    return screen.runChecked(QStringLiteral("xdotool"), args, why).has_value();
}

} // namespace

bool clickAt(const VirtualScreen &screen, QPoint at, QString *why)
{
    return xdotool(screen,
                   {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("1")},
                   why);
}

bool keys(const VirtualScreen &screen, const QStringList &keys, QString *why)
{
    // With --delay, a list of N keys takes about N times 50 ms.
    return xdotool(screen,
                   QStringList{QStringLiteral("key"), QStringLiteral("--delay"), keyDelayMs} + keys,
                   why);
}

bool type(const VirtualScreen &screen, const QString &text, QString *why)
{
    return xdotool(screen, {QStringLiteral("type"), QStringLiteral("--delay"), keyDelayMs, text},
                   why);
}

} // namespace x_input
