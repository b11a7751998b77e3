#pragma once

// What the panel and its device say on the line, written out once for every
// test. Nothing here comes from src/: the tests hold the program to these
// bytes, so they must not be the program's own definitions.

#include <QByteArray>
#include <QList>

namespace wire {

// A switched channel and the two six-byte commands that switch it.
struct Channel
{
    QByteArray on;
    QByteArray off;

    // This channel's commands among others, in wire order.
    QList<QByteArray> in(const QList<QByteArray> &commands) const
    {
        QList<QByteArray> mine;
        for (const QByteArray &c : commands) {
            if (c == on || c == off)
                mine << c;
        }
        return mine;
    }

    // Whether this channel's commands go on, off, on, ... starting with on.
    bool alternatesFromOn(const QList<QByteArray> &commands) const
    {
        const QList<QByteArray> mine = in(commands);
        for (qsizetype i = 0; i < mine.size(); ++i) {
            if (mine[i] != (i % 2 == 0 ? on : off))
                return false;
        }
        return true;
    }
};

inline const Channel channel11{"i01111", "i01110"};
inline const Channel channel10{"i01101", "i01100"};

// Channel 12's state, a line of its own in what the device sends.
inline const QByteArray channel12OnLine = "u01121";
inline const QByteArray channel12OffLine = "u01120";

// The report chunks as the device writes them: a first line, then the state.
inline const QByteArray reportOn = "K12\r\nu01121\r\n";
inline const QByteArray reportOff = "K12\r\nu01120\r\n";
// The on report under another first line: new text, the same state.
inline const QByteArray reportOnAgain = "K13\r\nu01121\r\n";

// The follower's answer to a report: channel 11 like channel 12, channel 10
// the opposite.
inline const QByteArray followOn = channel11.on + channel10.off;
inline const QByteArray followOff = channel11.off + channel10.on;

// The six-byte commands in wire order; empty if the bytes do not split into
// the four commands.
inline QList<QByteArray> commands(const QByteArray &bytes)
{
    const QList<QByteArray> known{channel11.on, channel11.off, channel10.on, channel10.off};
    QList<QByteArray> out;
    if (bytes.size() % 6 != 0)
        return {};
    for (qsizetype i = 0; i < bytes.size(); i += 6) {
        const QByteArray c = bytes.mid(i, 6);
        if (!known.contains(c))
            return {};
        out << c;
    }
    return out;
}

} // namespace wire
