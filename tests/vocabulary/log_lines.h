#pragma once

// The lines the panel writes to its log (Memo1), as the operator reads them.

#include <QString>

namespace logLine {

inline const QString grabbed = QStringLiteral("Порт Загрёб");
inline const QString refused = QStringLiteral("Порт Бля Недается");
inline const QString released = QStringLiteral("Отъебался от порта");
// The device vanished or failed while the panel held it.
inline const QString lost = QStringLiteral("Порт потерян");

} // namespace logLine
