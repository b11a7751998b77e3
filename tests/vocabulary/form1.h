#pragma once

// The panel's window as the operator meets it: where it and each control
// sit, what the controls show at start, which button sends which command,
// and how the status box and field show channel 12. Written out once for
// every test, and not taken from src/, so the tests hold the window to it.

#include "vocabulary/wire.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTest>

#include <optional>

namespace form1 {

// Where the window asks to be, and its outer size.
inline const QRect bounds(280, 229, 458, 364);

struct Control
{
    const char *name;
    const char *kind;
    QRect bounds; // in the window's client area
    const char *text; // at start; null for the log, which depends on the device
};

// Every control, in the order the window creates them.
inline const QList<Control> controls{
    {"Button1", "TButton", {296, 40, 115, 25}, "отпустить порт"},
    {"Memo1", "TMemo", {16, 80, 185, 89}, nullptr},
    {"Button2", "TButton", {16, 8, 75, 25}, "вкл"},
    {"Button3", "TButton", {112, 8, 75, 25}, "ON"},
    {"Button4", "TButton", {16, 48, 75, 25}, "Выкл"},
    {"Button5", "TButton", {112, 48, 75, 25}, "Off"},
    {"Memo2", "TMemo", {16, 184, 185, 89}, ""},
    {"Edit1", "TEdit", {32, 288, 121, 21}, ""},
    {"Edit2", "TEdit", {264, 208, 121, 21}, "1"},
    {"Edit3", "TEdit", {280, 256, 121, 21}, "1"},
    {"Button6", "TButton", {240, 288, 75, 25}, "On"},
    {"Button7", "TButton", {328, 288, 75, 25}, "OFF"},
    {"Button8", "TButton", {296, 8, 113, 25}, "Зацепить порт"},
};

inline std::optional<Control> control(const QString &name)
{
    for (const Control &c : controls) {
        if (name == QLatin1String(c.name))
            return c;
    }
    return std::nullopt;
}

// A point inside Memo2 near its bottom-right corner, clear of its frame and
// text: where the status colour shows.
inline const QPoint memo2Interior = control(QStringLiteral("Memo2"))->bounds.bottomRight()
                                    - QPoint(8, 8);

// The status box's colour and the status field's text for channel 12 on and off.
inline const QColor statusOnColour(0, 128, 0);
inline const QColor statusOffColour(255, 0, 0);
inline const QString statusOnText = QStringLiteral("12 ВКлюЧЕно");
inline const QString statusOffText = QStringLiteral("12 ВЫКЛ");

// The on report under a first line wider than the status box: the box
// wraps that line, so its line 2 as shown is the first line's rest and the
// report is its line 3. Between CR LF pairs the report is still line 2.
inline const QByteArray wideFirstLineReport = QByteArray(60, 'W') + "\r\n" + wire::channel12OnLine
                                              + "\r\n";

// The four command buttons and the command each one sends, as QtTest rows
// ("button", "command") named by caption, for the tests that click them at
// any level.
inline void addCommandButtonRows()
{
    const struct
    {
        const char *button;
        QByteArray command;
    } buttons[] = {
        {"Button2", wire::channel11.on},
        {"Button3", wire::channel10.on},
        {"Button4", wire::channel11.off},
        {"Button5", wire::channel10.off},
    };
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("command");
    for (const auto &b : buttons)
        // clang-format off
        QTest::newRow(control(QString::fromLatin1(b.button))->text) << QString::fromLatin1(b.button) << b.command;
    // clang-format on
}

} // namespace form1
