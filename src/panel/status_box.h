#pragma once

#include <QString>

// Where a window shows the device's chunks to a person. The box decides what
// line 2 of a chunk is: the line as it shows it, wrapped at its width.
class StatusBox
{
public:
    virtual ~StatusBox() = default;
    // Shows the chunk's text; gives back its line 2 as shown now.
    virtual QString showChunk(const QString &text) = 0;
    // Channel 12 was reported on (green) or off (red).
    virtual void showChannel12(bool on) = 0;
};
