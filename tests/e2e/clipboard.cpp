/*
 * Wraps xclip on the CLIPBOARD selection of a VirtualScreen. set writes bytes to it and text reads
 * them back as UTF-8. ownerStamp reads the TIMESTAMP target, which tells one owner from the next.
 * To detect a copy, a caller takes ownerStamp before the action and passes it to waitForNewOwner,
 * which polls until the stamp changes.
 */
#include "clipboard.h"

#include <QDeadlineTimer>
#include <QTest>

namespace clipboard {

namespace {

const QStringList selection{QStringLiteral("-selection"), QStringLiteral("clipboard")};

} // namespace

bool set(const VirtualScreen &screen, const QByteArray &bytes, QString *why)
{
    // -i makes xclip take the bytes as its input. The call waits up to 10000 ms.
    return screen
        .runChecked(QStringLiteral("xclip"),
                    selection
                        + QStringList{QStringLiteral("-t"), QStringLiteral("UTF8_STRING"),
                                      QStringLiteral("-i")},
                    why, 10000, bytes)
        .has_value();
}

std::optional<QByteArray> ownerStamp(const VirtualScreen &screen)
{
    // With no owner xclip fails.
    QString ignored;
    // The failure reason is dropped because having no owner is an ordinary answer here.
    return screen.runChecked(
        QStringLiteral("xclip"),
        selection
            + QStringList{QStringLiteral("-o"), QStringLiteral("-t"), QStringLiteral("TIMESTAMP")},
        &ignored);
}

bool waitForNewOwner(const VirtualScreen &screen, const std::optional<QByteArray> &before,
                     int timeoutMs, QString *why)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const auto now = ownerStamp(screen);
        // Any owner counts when before was empty. A stamp equal to before keeps the loop waiting.
        if (now && now != before)
            return true;
        // The deadline is checked only after a read, so even a timeout of 0 tries once.
        if (deadline.hasExpired()) {
            *why = QStringLiteral("nothing took the clipboard");
            return false;
        }
        // qWait keeps processing events during the 20 ms pause.
        QTest::qWait(20);
    }
}

std::optional<QString> text(const VirtualScreen &screen, QString *why)
{
    const auto out = screen.runChecked(QStringLiteral("xclip"),
                                       selection
                                           + QStringList{QStringLiteral("-o"), QStringLiteral("-t"),
                                                         QStringLiteral("UTF8_STRING")},
                                       why);
    if (!out)
        return std::nullopt;
    return QString::fromUtf8(*out);
}

} // namespace clipboard
