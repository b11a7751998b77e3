/*
 * Writes one line to stderr, prefixed with the application name, and flushes it.
 */
#include "common/stderr_line.h"

#include <QCoreApplication>

#include <cstdio>

void sayOnStderr(const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", QCoreApplication::applicationName().toUtf8().constData(),
                 text.toUtf8().constData());
    std::fflush(stderr);
}
