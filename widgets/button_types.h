// The shaped button's enumerations and colour values, with their names as the layout file spells them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrova {

// The outline of a button (the ordinal is the stored value).
enum TIAButtonKind : std::uint8_t {
  bkRect,
  bkRoundRect,
  bkElliptic,
  bkPoly,
  bkPolyStar,
  bkArc,
  bkDonut,
  bkUser,
  bkArrow,
  bkArrow1,
  bkArrow2,
  bkCross,
  bkCutRect,
  bkCross1,
  bkOval
};

// Which bevels and outlines are drawn, always or only under the mouse.
enum TIA3DKind : std::uint8_t { dk3D, dkFlatten, dk3dsimple, dkFlattenSimple, dk3dBorder, dk3dBorderFlatten, dkNone };

enum TIAGradientKind : std::uint8_t { gkNone, gkLinear, gkCircular };

enum TIACaption3dKind : std::uint8_t { ckSimple, ckEmbossed, ckPressed };

enum TIAHAlign : std::uint8_t { haLeft, haCenter, haRight, haNone };

enum TIAVAlign : std::uint8_t { vaTop, vaCenter, vaBottom, vaNone };

// The names of an enumeration's values, in ordinal order.
template <typename Enum>
struct EnumNames;

template <>
struct EnumNames<TIAButtonKind> {
  static constexpr std::array<std::string_view, 15> kNames{
      "bkRect",  "bkRoundRect", "bkElliptic", "bkPoly",  "bkPolyStar", "bkArc",    "bkDonut", "bkUser",
      "bkArrow", "bkArrow1",    "bkArrow2",   "bkCross", "bkCutRect",  "bkCross1", "bkOval"};
};
template <>
struct EnumNames<TIA3DKind> {
  static constexpr std::array<std::string_view, 7> kNames{
      "dk3D", "dkFlatten", "dk3dsimple", "dkFlattenSimple", "dk3dBorder", "dk3dBorderFlatten", "dkNone"};
};
template <>
struct EnumNames<TIAGradientKind> {
  static constexpr std::array<std::string_view, 3> kNames{"gkNone", "gkLinear", "gkCircular"};
};
template <>
struct EnumNames<TIACaption3dKind> {
  static constexpr std::array<std::string_view, 3> kNames{"ckSimple", "ckEmbossed", "ckPressed"};
};
template <>
struct EnumNames<TIAHAlign> {
  static constexpr std::array<std::string_view, 4> kNames{"haLeft", "haCenter", "haRight", "haNone"};
};
template <>
struct EnumNames<TIAVAlign> {
  static constexpr std::array<std::string_view, 4> kNames{"vaTop", "vaCenter", "vaBottom", "vaNone"};
};

template <typename Enum>
constexpr std::string_view EnumName(Enum value) {
  return EnumNames<Enum>::kNames.at(static_cast<std::size_t>(value));
}

// The value called name (exact spelling), or nothing.
template <typename Enum>
constexpr std::optional<Enum> EnumFromName(std::string_view name) {
  for (std::size_t i = 0; i < EnumNames<Enum>::kNames.size(); ++i) {
    if (EnumNames<Enum>::kNames[i] == name) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// A colour: 0x00BBGGRR for a plain RGB colour (red in the low byte), or a
// system colour: the flag kSystemColorFlag with the system colour's index in
// the low byte, resolved through the widget's palette when drawn.
using TColor = std::uint32_t;

inline constexpr TColor kSystemColorFlag = 0x80000000u;
inline constexpr TColor clBtnFace = 0x8000000Fu;
inline constexpr TColor clBtnShadow = 0x80000010u;
inline constexpr TColor clWindowText = 0x80000008u;
// "No colour": no face fill as a button colour, no caption as a text colour.
inline constexpr TColor clNone = 0x1FFFFFFFu;

constexpr TColor RGBColor(int red, int green, int blue) {
  return static_cast<TColor>((red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16);
}
constexpr int RedOf(TColor rgb) { return static_cast<int>(rgb & 0xFF); }
constexpr int GreenOf(TColor rgb) { return static_cast<int>(rgb >> 8 & 0xFF); }
constexpr int BlueOf(TColor rgb) { return static_cast<int>(rgb >> 16 & 0xFF); }

}  // namespace kestrova
