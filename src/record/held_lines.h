#pragma once

#include <QStringList>

// Record lines kept for someone who cannot take them yet (a bridge not yet
// loaded, or not connected): the first maxLines in order, and beyond them
// only how many more there were. Memory stays bounded through any outage,
// and what is handed on later has one gap at most, at its end.
struct HeldLines
{
    static constexpr qsizetype maxLines = 1000;

    QStringList lines;
    qint64 beyond = 0; // lines written after these, not kept

    void hold(const QString &line)
    {
        // Once a line is only counted, so is every later one: the lines kept
        // may be handed on a few at a time, and the gap stays where it was.
        if (beyond == 0 && lines.size() < maxLines)
            lines.append(line);
        else
            ++beyond;
    }
    bool isEmpty() const { return lines.isEmpty() && beyond == 0; }
};
