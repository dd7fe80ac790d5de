// System colours of the shaped button resolved through the widget's palette.
#include "widgets/button_colors.h"

#include <QPalette>
#include <array>

namespace kestrova {
namespace {

struct SystemColorRow {
  std::uint8_t index;
  QPalette::ColorRole role;
};

// The system colour indexes a layout may name, and the palette role that
// plays their part on this platform.
constexpr std::array<SystemColorRow, 13> kSystemColors{{
    {4, QPalette::Window},            // menu
    {5, QPalette::Base},              // window background
    {7, QPalette::Text},              // menu text
    {8, QPalette::WindowText},        // window text
    {13, QPalette::Highlight},        // selection
    {14, QPalette::HighlightedText},  // selected text
    {15, QPalette::Button},           // button face
    {16, QPalette::Dark},             // button shadow
    {17, QPalette::PlaceholderText},  // grey text
    {18, QPalette::ButtonText},       // button text
    {20, QPalette::Light},            // button highlight
    {21, QPalette::Shadow},           // dark 3-D shadow
    {22, QPalette::Midlight},         // 3-D light
}};

}  // namespace

TColor ColorToRGB(TColor color, const QPalette& palette) {
  if ((color & kSystemColorFlag) == 0) return color & 0xFFFFFF;
  for (const SystemColorRow& row : kSystemColors) {
    if (row.index == (color & 0xFF)) {
      const QColor resolved = palette.color(QPalette::Active, row.role);
      return RGBColor(resolved.red(), resolved.green(), resolved.blue());
    }
  }
  return RGBColor(0, 0, 0);
}

}  // namespace kestrova
