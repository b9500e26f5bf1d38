#pragma once
// Colours are kept as the system stores them: 0x00BBGGRR (low byte red), so
// 0xAFAFFF is RGB 255,175,175 (light pink).
#include <QColor>
#include <cstdint>

namespace plat {

using Colour = uint32_t;

constexpr Colour rgbColour(int r, int g, int b) {
  return static_cast<Colour>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline QColor toQColor(Colour c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline Colour fromQColor(const QColor& c) { return rgbColour(c.red(), c.green(), c.blue()); }

// Named colours the pages use.
constexpr Colour clWindow = rgbColour(255, 255, 255);
constexpr Colour clBtnFace = rgbColour(240, 240, 240);
constexpr Colour clBlack = rgbColour(0, 0, 0);
constexpr Colour clWhite = rgbColour(255, 255, 255);
constexpr Colour clRed = rgbColour(255, 0, 0);
constexpr Colour clLime = rgbColour(0, 255, 0);
constexpr Colour clGreen = rgbColour(0, 128, 0);
constexpr Colour clYellow = rgbColour(255, 255, 0);
constexpr Colour clBlue = rgbColour(0, 0, 255);
constexpr Colour clBadInput = 0xAFAFFF;  // light pink: a field that does not parse

// The window scheme's button face as it stands now (the palette's Button
// role), where clBtnFace is a fixed light grey.
Colour buttonFace();

}  // namespace plat
