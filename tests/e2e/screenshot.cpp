/*
 * Both functions run ImageMagick's import. grab saves a named window, or the whole screen for
 * "root", to a file. pixelAt crops one pixel of the root window, prints it as text and picks out
 * its #RRGGBB colour.
 */
#include "screenshot.h"

#include <QRegularExpression>

namespace screenshot {

std::optional<QColor> pixelAt(const VirtualScreen &screen, QPoint at, QString *why)
{
    // A point at (10, 20) becomes the crop "1x1+10+20", printed at 8 bits per channel.
    const auto text = screen.runChecked(
        QStringLiteral("import"),
        {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
         QStringLiteral("1x1+%1+%2").arg(at.x()).arg(at.y()), QStringLiteral("-depth"),
         QStringLiteral("8"), QStringLiteral("txt:-")},
        why);
    if (!text)
        return std::nullopt;
    // The \b requires exactly six hex digits, so a longer hex value is not read short.
    static const QRegularExpression hex(QStringLiteral("#([0-9A-Fa-f]{6})\\b"));
    const auto m = hex.match(QString::fromLatin1(*text));
    if (!m.hasMatch()) {
        *why = QStringLiteral("no colour in what import printed: ") + QString::fromLatin1(*text);
        return std::nullopt;
    }
    return QColor(QLatin1Char('#') + m.captured(1));
}

bool grab(const VirtualScreen &screen, const QString &window, const QString &path, QString *why)
{
    return screen
        .runChecked(QStringLiteral("import"), {QStringLiteral("-window"), window, path}, why)
        .has_value();
}

} // namespace screenshot
