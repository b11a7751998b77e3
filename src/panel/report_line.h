#pragma once

#include <QString>

// Line 2 of a chunk's text where no box lays it out: the second line between
// CR LF pairs, up to the first NUL (where a box's text ends too); empty when
// there is none.
QString reportLine(const QString &chunkText);
