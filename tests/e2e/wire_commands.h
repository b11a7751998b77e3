#pragma once

// What the panel may put on the wire, and how the tests split it up.

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPoint>

namespace wire {

inline const QList<QByteArray> &known()
{
    static const QList<QByteArray> all{"i01111", "i01110", "i01101", "i01100"};
    return all;
}

// The six-byte commands in wire order; empty if the bytes do not split into
// known commands.
inline QList<QByteArray> commands(const QByteArray &bytes)
{
    QList<QByteArray> out;
    if (bytes.size() % 6 != 0)
        return {};
    for (qsizetype i = 0; i < bytes.size(); i += 6) {
        const QByteArray c = bytes.mid(i, 6);
        if (!known().contains(c))
            return {};
        out << c;
    }
    return out;
}

// The follower's answers: channel 11 like channel 12, channel 10 opposite.
inline const QByteArray followOn = "i01111i01100";
inline const QByteArray followOff = "i01110i01101";

} // namespace wire

// The status box's colours, and a point inside Memo2 near its bottom-right
// corner, clear of its frame and text.
inline const QColor statusGreen(0, 128, 0);
inline const QColor statusRed(255, 0, 0);
inline const QPoint memo2Interior(16 + 185 - 8, 184 + 89 - 8);
