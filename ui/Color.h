#pragma once

#include <QColor>

#include <cstdint>

// A 24-bit colour in the order 0x00BBGGRR: red in the low byte, blue in the high byte.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clLime = 0x0000FF00;
inline constexpr TColor clWindowText = clBlack;
// The face of buttons and dialogs.
inline constexpr TColor clBtnFace = 0x00F0F0F0;

// The Qt colour of color.
inline QColor ColorToQColor(TColor color)
{
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}
