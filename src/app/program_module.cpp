/*
 * Tries the candidate paths in turn on one QLibrary and stops at the first that loads; each
 * failure appends an indented line with its error to *why, which is never cleared and must not be
 * null.
 */
#include "app/program_module.h"

#include <QCoreApplication>
#include <QStringList>

bool loadProgramModule(QLibrary &library, const char *fileName, QString *why)
{
    const QString bin = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString name = QLatin1String(fileName);
    for (const QString &path :
         {bin + name, bin + QStringLiteral(RELAYPANEL_MODULE_FROM_BIN "/") + name}) {
        library.setFileName(path);
        if (library.load())
            return true;
        *why += QStringLiteral("\n  ") + library.errorString();
    }
    return false;
}
