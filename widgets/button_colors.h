// Colour arithmetic of the shaped button on RGB values, and the resolution of system colours through a palette.
#pragma once

#include <QColor>

#include "widgets/button_types.h"

class QPalette;

namespace kestrova {

// The RGB value of color: a system colour (kSystemColorFlag set) is looked up
// in palette (clBtnFace the button face, clBtnShadow the dark shade, the
// other system colours their nearest palette role, an unknown index black);
// any other value keeps its low 24 bits. Thread: any, with a palette that no
// other thread changes.
TColor ColorToRGB(TColor color, const QPalette& palette);

// Each channel of an RGB value 32 steps lighter, 255 when above 223.
constexpr TColor Lighter(TColor rgb) {
  auto up = [](int channel) { return channel > 223 ? 255 : channel + 32; };
  return RGBColor(up(RedOf(rgb)), up(GreenOf(rgb)), up(BlueOf(rgb)));
}

// Each channel of an RGB value 32 steps darker, 0 when below 32.
constexpr TColor Darker(TColor rgb) {
  auto down = [](int channel) { return channel < 32 ? 0 : channel - 32; };
  return RGBColor(down(RedOf(rgb)), down(GreenOf(rgb)), down(BlueOf(rgb)));
}

// R + G + B, 0..765.
constexpr int Brightness(TColor rgb) { return RedOf(rgb) + GreenOf(rgb) + BlueOf(rgb); }

// Step index of count from c1 towards c2: per channel c1 + index x (c2 - c1)
// div count, truncated toward zero and taken modulo 256; c1 when count is 0.
constexpr TColor BlendColor(TColor c1, TColor c2, int count, int index) {
  if (count == 0) return c1 & 0xFFFFFF;
  auto blend = [&](int from, int to) { return (from + static_cast<long long>(index) * (to - from) / count) & 0xFF; };
  return RGBColor(static_cast<int>(blend(RedOf(c1), RedOf(c2))), static_cast<int>(blend(GreenOf(c1), GreenOf(c2))),
                  static_cast<int>(blend(BlueOf(c1), BlueOf(c2))));
}

// An RGB value as a Qt colour.
inline QColor ToQColor(TColor rgb) { return QColor(RedOf(rgb), GreenOf(rgb), BlueOf(rgb)); }

}  // namespace kestrova
