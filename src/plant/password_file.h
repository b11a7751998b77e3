#pragma once

#include <QByteArray>
#include <QString>

// The broker password from its file: the first line, without its line end.
// The file is refused, as ssh refuses such a key, when its group or others
// may read it (or it is not a regular file). false with *error saying why.
bool readPasswordFile(const QString &path, QByteArray *password, QString *error);
