#pragma once

#include <QString>

// "relaypanel: TEXT" on stderr, in UTF-8, flushed at once: the program's one
// way of telling the terminal or the service's journal why something failed.
void sayOnStderr(const QString &text);
