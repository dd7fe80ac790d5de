// The outlines of the shaped button's kinds and of a user region scaled into the button, as pure functions.
#pragma once

#include <optional>

#include "widgets/button_types.h"
#include "widgets/region_geometry.h"

namespace kestrova {

// A set of closed polygons: points back to back, one count and one nesting
// level per polygon (even levels filled, odd levels holes).
struct ButtonOutline {
  Tpoints points;
  Tintegers counts;
  Tintegers levels;
};

// What the outline of a kind depends on: the unrotated button's size, its
// bevel depth and the kind's own properties.
struct OutlineInput {
  int width = 0;
  int height = 0;
  int depth = 2;
  int peaks = 6;
  double radiusRatio = 0.5;
  double arcAngle = 2.0943951023931957;
};

// Rounding to the nearest integer, halves to even (the processor's default
// rounding); values beyond the int range are clamped.
int RoundEven(double value);

// The outline of kind for input, in button coordinates ((0, 0) to (width,
// height), y down). bkUser gives the bkRect outline (user outlines come from
// ScaleUserOutline). Any size, depth and property value is safe: a kind that
// cannot be drawn at a tiny size falls back to a simpler outline:
// - bkArc with fewer than two points on its outer arc (max(W, H) div
//   max(2, depth) below 2) is the bkRect outline; one point on its inner arc
//   is the inner arc's middle point;
// - bkOval whose short side leaves fewer than two points per round end
//   (short side - 2 max(2, depth) below 2) is the bkElliptic outline.
// Thread: any.
ButtonOutline KindOutline(TIAButtonKind kind, const OutlineInput& input);

// The height an bkArc button gives itself so that its outer arc's chord
// spans the width; nothing when the arc is drawn as a rectangle (arcAngle
// below 0.1, or too few points, see KindOutline). Thread: any.
std::optional<int> ArcButtonHeight(const OutlineInput& input);

// The bounding box a user region's outline was taken from.
struct UserBounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// The user outline scaled from bounds into a width x height button and then
// thinned with the minimum distance max(2, depth); the bkRect outline
// (thinned the same way) when user holds no polygon. Thread: any.
ButtonOutline ScaleUserOutline(const ButtonOutline& user, const UserBounds& bounds, int width, int height, int depth);

}  // namespace kestrova
