#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>

using TColor = QColor;

inline const TColor clRed{255, 0, 0};
inline const TColor clGreen{0, 128, 0};

// The system colours follow the application palette at the moment they are
// used, so they are roles rather than fixed values (and need no application
// object to exist while statics are set up).
struct TSystemColor
{
    QPalette::ColorRole role;

    operator TColor() const { return QApplication::palette().color(role); }
    friend bool operator==(const TSystemColor &a, const TColor &b) { return TColor(a) == b; }
    friend bool operator==(const TColor &a, const TSystemColor &b) { return a == TColor(b); }
    friend bool operator!=(const TSystemColor &a, const TColor &b) { return !(a == b); }
    friend bool operator!=(const TColor &a, const TSystemColor &b) { return !(a == b); }
};

inline constexpr TSystemColor clBtnFace{QPalette::Button};
inline constexpr TSystemColor clWindow{QPalette::Base};
inline constexpr TSystemColor clWindowText{QPalette::WindowText};
