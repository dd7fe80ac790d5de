// Checks and point tests shared by the outline routines.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "widgets/geometry/outline_points.h"
#include "widgets/geometry/wide_integer.h"

namespace kestrova::outline_internal {

// Where each polygon of an outline starts in its points, with the number of points used at the end (so
// polygon k spans starts[k] to starts[k + 1]). Raises std::invalid_argument, naming routine, when a count is
// negative, the counts do not add up to pointCount or there are fewer than counts.size() levels.
std::vector<std::size_t> PolygonStarts(std::string_view routine, std::size_t pointCount, const Tintegers& counts,
                                       std::size_t levelCount);

// value rounded to the nearest integer, halves to even: the processor's rounding in its default mode, which
// the program never changes. (std::nearbyint rounds the same, but saves and restores the floating-point
// flags on every call, which made it the costliest call of an inset.)
inline long double RoundHalfEven(long double value) { return std::rint(value); }

// value rounded to the nearest integer, halves to even, and held within the 32-bit range.
std::int32_t RoundToCoordinate(long double value);

// A point on the half-pixel grid: twice its coordinates, so that edge midpoints are exact.
struct HalfPoint {
  std::int64_t x;
  std::int64_t y;
  friend bool operator==(const HalfPoint&, const HalfPoint&) = default;
};
HalfPoint Doubled(TPoint point);

// The crossing count of PolygonStrictlyContains for a point on the half-pixel grid. Exact for points off the
// boundary; a point on an edge along its row, or at a vertex that only touches its row, counts as inside.
bool StrictlyInside(std::span<const TPoint> polygon, HalfPoint point);

// Whether point lies on one of the polygon's edges (its vertices included).
bool OnBoundary(std::span<const TPoint> polygon, HalfPoint point);

}  // namespace kestrova::outline_internal
