#pragma once

// The lines the panel writes to its log (Memo1), as the operator reads them,
// and the line it writes on stderr to say why a grab failed or the port went.

#include "vocabulary/form1.h"

#include <QString>
#include <QStringList>

namespace logLine {

inline const QString grabbed = QStringLiteral("Порт Загрёб");
inline const QString refused = QStringLiteral("Порт Бля Недается");
inline const QString released = QStringLiteral("Отъебался от порта");
// The device vanished or failed while the panel held it.
inline const QString lost = QStringLiteral("Порт потерян");

// The log's text as a copy of Memo1 gives it: one line after another.
inline QString asCopied(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n'));
}

// Why a grab was refused or the port lost: the device as this host names
// it, the port as the window names it, and the reason.
inline QString explanation(const QString &device, const QString &reason)
{
    return QStringLiteral("%1 (\\\\.\\Com3): %2").arg(device, reason);
}

// The stderr line of it: the program, then the explanation.
inline QString explanationLine(const QString &device, const QString &reason,
                               const QString &program = QStringLiteral("relaypanel"))
{
    return program + QStringLiteral(": ") + explanation(device, reason);
}

// The reasons, each with what the operator can do about it.
namespace reason {

inline const QString missing = QStringLiteral(
    "No such file or directory; --list-ports shows the serial ports this system has, --port DEVICE "
    "chooses one");
inline const QString noAccess = QStringLiteral(
    "Permission denied; add your user to the dialout group "
    "(sudo usermod -aG dialout $USER) and log in again");

inline QString inUse(const QString &holder, qint64 pid)
{
    return QStringLiteral("in use by another program (%1, pid %2)").arg(holder).arg(pid);
}

// what: the system's account of the failure, e.g. "the device hung up".
inline QString lost(const QString &what)
{
    return QStringLiteral("port lost: %1; \"%2\" grabs it again once it is back")
        .arg(what, QString::fromUtf8(form1::control(QStringLiteral("Button8"))->text));
}

} // namespace reason

} // namespace logLine
