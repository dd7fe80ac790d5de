// Outline polygons of the fifteen button kinds and the scaling of a user outline.
#include "widgets/button_outlines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace kestrova {
namespace {

constexpr double kPi = std::numbers::pi;
// Below this arc angle the arc kind is drawn as a rectangle.
constexpr double kSmallestArc = 0.1;
// The smallest number of points of one round end of an oval.
constexpr int kOvalEndPoints = 2;

ButtonOutline OnePolygon(Tpoints points) {
  const auto count = static_cast<std::int32_t>(points.size());
  return ButtonOutline{std::move(points), {count}, {0}};
}

// The corner radius, the short side of an oval and the point counts of the
// round kinds all keep at least this margin of the depth. Its multiples are
// formed in 64 bits: a depth may be anything up to the int range.
long long Margin(int depth) { return std::max(2, depth); }

// A value formed in 64 bits, held within the 32-bit coordinate range.
std::int32_t Saturated(long long value) {
  return static_cast<std::int32_t>(
      std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// (k x size) div parts, the product formed first; 64-bit so that no size
// overflows it.
int Fraction(int size, int k, int parts) { return static_cast<int>(static_cast<long long>(size) * k / parts); }

// The point at angle phi (0 = top centre, clockwise on screen) of the ellipse
// inscribed in width x height, scaled by ratio about its centre.
TPoint EllipsePoint(double phi, int width, int height, double ratio = 1.0) {
  return {RoundEven(std::sin(phi) * width * ratio / 2 + width / 2.0),
          RoundEven(-std::cos(phi) * height * ratio / 2 + height / 2.0)};
}

Tpoints EllipsePoints(int count, int width, int height, double ratio = 1.0, int first = 0) {
  Tpoints points;
  points.reserve(static_cast<std::size_t>(count));
  for (int i = first; i < first + count; ++i) {
    points.push_back(EllipsePoint(2 * kPi * i / count, width, height, ratio));
  }
  return points;
}

ButtonOutline RectOutline(int w, int h) { return OnePolygon({{0, 0}, {w, 0}, {w, h}, {0, h}}); }

// The corner radius is 2 x depth whatever the button's size; a radius beyond
// the coordinate range holds its corners at the range's ends.
ButtonOutline RoundRectOutline(int w, int h, int depth) {
  const long long r = 2LL * depth;
  const std::array<double, 3> s{std::sin(kPi / 8), std::sin(kPi / 4), std::sin(3 * kPi / 8)};
  const std::array<double, 3> c{std::cos(kPi / 8), std::cos(kPi / 4), std::cos(3 * kPi / 8)};
  // |factor x r| stays below 2^33, well inside what a double holds exactly.
  auto R = [r](double factor) { return static_cast<long long>(std::nearbyint(factor * static_cast<double>(r))); };
  auto P = [](long long x, long long y) { return TPoint{Saturated(x), Saturated(y)}; };
  return OnePolygon({P(r, 0),
                     P(w - r, 0),
                     P(w - r + R(s[0]), r - R(c[0])),
                     P(w - r + R(s[1]), r - R(c[1])),
                     P(w - r + R(s[2]), r - R(c[2])),
                     P(w, r),
                     P(w, h - r),
                     P(w - r + R(c[0]), h - r + R(s[0])),
                     P(w - r + R(c[1]), h - r + R(s[1])),
                     P(w - r + R(c[2]), h - r + R(s[2])),
                     P(w - r, h),
                     P(r, h),
                     P(r - R(s[0]), h - r + R(c[0])),
                     P(r - R(s[1]), h - r + R(c[1])),
                     P(r - R(s[2]), h - r + R(c[2])),
                     P(0, h - r),
                     P(0, r),
                     P(r - R(c[0]), r - R(s[0])),
                     P(r - R(c[1]), r - R(s[1])),
                     P(r - R(c[2]), r - R(s[2]))});
}

ButtonOutline EllipticOutline(int w, int h, int depth) {
  const long long n = std::max<long long>(8, std::max(w, h) - 2 * Margin(depth));
  return OnePolygon(EllipsePoints(static_cast<int>(n), w, h));
}

ButtonOutline PolyStarOutline(int w, int h, int peaks) {
  const double ratio = peaks < 5 ? 0.3333333333333333 : std::cos(2 * kPi / peaks) / std::cos(kPi / peaks);
  Tpoints points;
  for (int i = 0; i < peaks; ++i) {
    points.push_back(EllipsePoint(2 * kPi * i / peaks, w, h));
    points.push_back(EllipsePoint(2 * kPi * i / peaks + kPi / peaks, w, h, ratio));
  }
  return OnePolygon(std::move(points));
}

ButtonOutline DonutOutline(int w, int h, int depth, double ratio) {
  const int n = static_cast<int>(std::max<long long>(8, std::max(w, h) - 4 * Margin(depth)));
  Tpoints points = EllipsePoints(n, w, h);
  const Tpoints inner = EllipsePoints(n, w, h, ratio, n);
  points.insert(points.end(), inner.begin(), inner.end());
  return ButtonOutline{std::move(points), {n, n}, {0, 1}};
}

// The arc's two radii, when the arc is drawn as an arc at all.
struct ArcRadii {
  int outerPoints;
  int outer;
  int inner;
  int height;
};

std::optional<ArcRadii> ArcGeometry(const OutlineInput& in) {
  const double theta = in.arcAngle;
  if (!(theta >= kSmallestArc)) return std::nullopt;
  const int k = static_cast<int>(std::max(in.width, in.height) / Margin(in.depth));
  if (k < 2) return std::nullopt;
  ArcRadii arc{k, 0, 0, 0};
  if (theta < kPi) {
    arc.outer = RoundEven(in.width / (2 * std::sin(theta / 2)));
    arc.height = RoundEven(arc.outer * (1 - std::cos(theta / 2) * in.radiusRatio));
    arc.inner = RoundEven(arc.outer * in.radiusRatio);
  } else {
    arc.outer = in.width / 2;
    arc.height = RoundEven(arc.outer - std::cos(theta / 2) * arc.outer);
    arc.inner = RoundEven(in.radiusRatio * arc.outer);
  }
  return arc;
}

ButtonOutline ArcOutline(const OutlineInput& in) {
  const std::optional<ArcRadii> arc = ArcGeometry(in);
  if (!arc) return RectOutline(in.width, in.height);
  const double theta = in.arcAngle;
  const int k = arc->outerPoints;
  const int w = RoundEven(k * in.radiusRatio);
  const double halfWidth = in.width / 2.0;
  Tpoints points(static_cast<std::size_t>(k + w));
  for (int i = 0; i < k; ++i) {
    const double phi = i * theta / (k - 1) - theta / 2;
    points[static_cast<std::size_t>(i)] = {RoundEven(arc->outer * std::sin(phi) + halfWidth),
                                           RoundEven(arc->outer - arc->outer * std::cos(phi))};
  }
  for (int c = 0; c < w; ++c) {
    // One inner point stands at the inner arc's middle.
    const double phi = w == 1 ? 0.0 : c * theta / (w - 1) - theta / 2;
    points[static_cast<std::size_t>(k + w - 1 - c)] = {RoundEven(arc->inner * std::sin(phi) + halfWidth),
                                                       RoundEven(arc->outer - arc->inner * std::cos(phi))};
  }
  return OnePolygon(std::move(points));
}

// A rectangle with half-round ends along its longer side; the upright figure
// is the lying one with x and y exchanged point by point.
ButtonOutline OvalOutline(int w, int h, int depth) {
  const bool lying = h < w;
  const int length = lying ? w : h;
  const int side = lying ? h : w;
  if (side - 2 * Margin(depth) < kOvalEndPoints) return EllipticOutline(w, h, depth);
  const int d = static_cast<int>(side - 2 * Margin(depth));
  const double half = side / 2.0;
  // (along, across) of the lying figure: along the long side, across it.
  Tpoints points;
  points.reserve(static_cast<std::size_t>(2 * d + 4));
  points.push_back({length - side / 2 - 1, 0});
  for (int i = 1; i <= d; ++i) {
    const double phi = (i - 1) * kPi / d;
    points.push_back({RoundEven(std::sin(phi) * half + (length - half)), RoundEven(half - std::cos(phi) * half)});
  }
  points.push_back({length - side / 2 - 1, side});
  points.push_back({side / 2 + 1, side});
  for (int i = d + 3; i <= 2 * d + 2; ++i) {
    const double phi = (i - d - 3) * kPi / d;
    points.push_back({RoundEven(half - std::sin(phi) * half), RoundEven(std::cos(phi) * half + half)});
  }
  points.push_back({side / 2 + 1, 0});
  if (!lying) {
    // Upright: the lying figure's across axis runs right to left.
    for (TPoint& p : points) p = {side - p.y, p.x};
  }
  return OnePolygon(std::move(points));
}

ButtonOutline NinthsOutline(int w, int h, std::initializer_list<std::array<int, 2>> ninths) {
  Tpoints points;
  for (const auto& [kx, ky] : ninths) points.push_back({Fraction(w, kx, 9), Fraction(h, ky, 9)});
  return OnePolygon(std::move(points));
}

// A broad arrow pointing right: a shaft of a third of the height, the head
// half the width.
ButtonOutline ArrowOutline(int w, int h) {
  return OnePolygon({{0, h / 3},
                     {w / 2, h / 3},
                     {w / 2, 0},
                     {w, h / 2},
                     {w / 2, h},
                     {w / 2, Fraction(h, 2, 3)},
                     {0, Fraction(h, 2, 3)}});
}

// An arrow that rises from the bottom left and turns right at the top.
ButtonOutline Arrow1Outline(int w, int h) {
  return OnePolygon({{0, h},
                     {0, h / 4},
                     {w / 12, h / 6},
                     {Fraction(w, 2, 3), h / 6},
                     {Fraction(w, 2, 3), 0},
                     {w, h / 4},
                     {Fraction(w, 2, 3), h / 2},
                     {Fraction(w, 2, 3), h / 3},
                     {Fraction(w, 5, 24), h / 3},
                     {w / 6, Fraction(h, 9, 24)},
                     {w / 6, h}});
}

// An arrow that comes down from the top left and turns right at the bottom.
ButtonOutline Arrow2Outline(int w, int h) {
  return OnePolygon({{w / 6, 0},
                     {w / 6, Fraction(h, 15, 24)},
                     {Fraction(w, 5, 24), Fraction(h, 2, 3)},
                     {Fraction(w, 2, 3), Fraction(h, 2, 3)},
                     {Fraction(w, 2, 3), h / 2},
                     {w, Fraction(h, 3, 4)},
                     {Fraction(w, 2, 3), h},
                     {Fraction(w, 2, 3), Fraction(h, 5, 6)},
                     {w / 12, Fraction(h, 5, 6)},
                     {0, Fraction(h, 3, 4)},
                     {0, 0}});
}

}  // namespace

int RoundEven(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLow = std::numeric_limits<int>::min();
  constexpr double kHigh = std::numeric_limits<int>::max();
  return static_cast<int>(std::nearbyint(std::clamp(value, kLow, kHigh)));
}

ButtonOutline KindOutline(TIAButtonKind kind, const OutlineInput& in) {
  const int w = in.width;
  const int h = in.height;
  switch (kind) {
    case bkRoundRect:
      return RoundRectOutline(w, h, in.depth);
    case bkElliptic:
      return EllipticOutline(w, h, in.depth);
    case bkPoly:
      return OnePolygon(EllipsePoints(in.peaks, w, h));
    case bkPolyStar:
      return PolyStarOutline(w, h, in.peaks);
    case bkArc:
      return ArcOutline(in);
    case bkDonut:
      return DonutOutline(w, h, in.depth, in.radiusRatio);
    case bkArrow:
      return ArrowOutline(w, h);
    case bkArrow1:
      return Arrow1Outline(w, h);
    case bkArrow2:
      return Arrow2Outline(w, h);
    case bkCross:
      return NinthsOutline(
          w, h, {{2, 3}, {3, 2}, {3, 1}, {4, 0}, {5, 0}, {6, 1}, {6, 2}, {7, 3}, {8, 3}, {9, 4}, {9, 5}, {8, 6},
                 {7, 6}, {6, 7}, {6, 8}, {5, 9}, {4, 9}, {3, 8}, {3, 7}, {2, 6}, {1, 6}, {0, 5}, {0, 4}, {1, 3}});
    case bkCutRect:
      return OnePolygon({{0, h / 6}, {w / 6, 0}, {w, 0}, {w, Fraction(h, 5, 6)}, {Fraction(w, 5, 6), h}, {0, h}});
    case bkCross1:
      return NinthsOutline(w, h, {{0, 0}, {2, 0}, {4, 2}, {5, 2}, {7, 0}, {9, 0}, {9, 2}, {7, 4}, {7, 5}, {9, 7},
                                  {9, 9}, {7, 9}, {5, 7}, {4, 7}, {2, 9}, {0, 9}, {0, 7}, {2, 5}, {2, 4}, {0, 2}});
    case bkOval:
      return OvalOutline(w, h, in.depth);
    case bkRect:
    case bkUser:
      break;
  }
  return RectOutline(w, h);
}

std::optional<int> ArcButtonHeight(const OutlineInput& input) {
  const std::optional<ArcRadii> arc = ArcGeometry(input);
  if (!arc) return std::nullopt;
  return arc->height;
}

ButtonOutline ScaleUserOutline(const ButtonOutline& user, const UserBounds& bounds, int width, int height, int depth) {
  ButtonOutline scaled;
  if (user.points.empty() || user.counts.empty() || user.levels.empty()) {
    scaled = RectOutline(width, height);
  } else {
    scaled = user;
    const bool measurable = bounds.width > 0 && bounds.height > 0;
    for (TPoint& p : scaled.points) {
      p = measurable
              ? TPoint{static_cast<std::int32_t>((static_cast<long long>(p.x) - bounds.left) * width / bounds.width),
                       static_cast<std::int32_t>((static_cast<long long>(p.y) - bounds.top) * height / bounds.height)}
              : TPoint{0, 0};
    }
  }
  ThinOutline(scaled.points, scaled.counts, scaled.levels, static_cast<int>(Margin(depth)));
  return scaled;
}

}  // namespace kestrova
