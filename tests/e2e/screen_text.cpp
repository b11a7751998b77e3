/*
 * Reads a window's text by OCR. It grabs the window into a temporary directory, then ImageMagick's
 * convert chops skipLeft pixels off the left, turns the image grey and triples its size. tesseract
 * then reads it with page segmentation mode 6, a single block of text. The result is split into
 * trimmed, non-empty lines. The directory and both images go when the function returns.
 */
#include "screen_text.h"

#include "screenshot.h"

#include <QTemporaryDir>

namespace screen_text {

std::optional<QStringList> readWindow(const VirtualScreen &screen, const QString &window,
                                      int skipLeft, QString *why)
{
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("window.png"));
    const QString big = dir.filePath(QStringLiteral("big.png"));
    if (!screenshot::grab(screen, window, shot, why))
        return std::nullopt;
    // Grey and three times the size, for tesseract.
    if (!screen.runChecked(QStringLiteral("convert"),
                           {shot, QStringLiteral("-chop"), QStringLiteral("%1x0").arg(skipLeft),
                            QStringLiteral("-colorspace"), QStringLiteral("Gray"),
                            QStringLiteral("-resize"), QStringLiteral("300%"), big},
                           why))
        return std::nullopt;
    const auto out = screen.runChecked(
        QStringLiteral("tesseract"),
        {big, QStringLiteral("stdout"), QStringLiteral("--psm"), QStringLiteral("6")}, why, 30000);
    if (!out)
        return std::nullopt;

    QString text = QString::fromUtf8(*out);
    // Turns the curly quotes, the low quote and the prime back into a plain apostrophe.
    for (const QChar q : {QChar(0x2018), QChar(0x2019), QChar(0x201A), QChar(0x2032)})
        text.replace(q, QLatin1Char('\''));
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    return lines;
}

} // namespace screen_text
