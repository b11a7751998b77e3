#pragma once

#include <QLibrary>
#include <QString>

// Loads one of the program's own modules (the bus, the plant bridge): beside
// the program first (a build tree's module, never an installed one of
// another version), then where an install puts it, from the program's
// folder. On false, *why lists what each place said.
bool loadProgramModule(QLibrary &library, const char *fileName, QString *why);
