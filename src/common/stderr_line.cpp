#include "common/stderr_line.h"

#include <QCoreApplication>

#include <cstdio>

void sayOnStderr(const QString &text)
{
    const QString line = QCoreApplication::applicationName() + QStringLiteral(": ") + text
                         + QLatin1Char('\n');
    std::fputs(line.toUtf8().constData(), stderr);
    std::fflush(stderr);
}
