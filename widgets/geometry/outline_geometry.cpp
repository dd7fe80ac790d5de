// Outline checks, the strict point test, thinning and copying.
#include "widgets/geometry/outline_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "widgets/geometry/outline_internal.h"

namespace kestrova {

namespace outline_internal {

// Returns each polygon's first point index plus a final entry equal to pointCount; for example,
// counts {4,3} with 7 points give {0,4,7}. Errors are thrown as invalid_argument prefixed with the
// routine's name.
std::vector<std::size_t> PolygonStarts(std::string_view routine, std::size_t pointCount, const Tintegers& counts,
                                       std::size_t levelCount) {
  const auto fail = [&](const std::string& problem) {
    throw std::invalid_argument(std::string(routine) + ": " + problem);
  };
  if (levelCount < counts.size()) {
    fail(std::to_string(counts.size()) + " polygons but only " + std::to_string(levelCount) + " levels");
  }
  std::vector<std::size_t> starts;
  starts.reserve(counts.size() + 1);
  std::size_t used = 0;
  for (std::size_t polygon = 0; polygon < counts.size(); ++polygon) {
    if (counts[polygon] < 0) {
      fail("polygon " + std::to_string(polygon) + " has the negative count " + std::to_string(counts[polygon]));
    }
    starts.push_back(used);
    used += static_cast<std::size_t>(counts[polygon]);
    // The counts are 32-bit, so the sum of fewer than 2^32 of them cannot wrap a 64-bit size; stopping as
    // soon as it passes the number of points keeps it far from that.
    if (used > pointCount) break;
  }
  // For example, counts {4,4} with 7 points stop at 8 and report "more than 7".
  if (used != pointCount) {
    fail("the counts add up to " +
         (used > pointCount ? "more than " + std::to_string(pointCount) : std::to_string(used)) +
         " vertices but there are " + std::to_string(pointCount) + " points");
  }
  starts.push_back(used);
  return starts;
}

std::int32_t RoundToCoordinate(long double value) {
  constexpr long double lowest = std::numeric_limits<std::int32_t>::min();
  constexpr long double highest = std::numeric_limits<std::int32_t>::max();
  // NaN gives 0; after RoundHalfEven the value is clamped to the int32 range, so infinities become
  // the extreme values.
  if (std::isnan(value)) return 0;
  const long double rounded = RoundHalfEven(value);
  return static_cast<std::int32_t>(std::clamp(rounded, lowest, highest));
}

// Doubling coordinates lets a probe at a half coordinate, such as the midpoint of two points, be
// exact in integers, and 64 bits hold twice any int32.
HalfPoint Doubled(TPoint point) { return {2 * std::int64_t{point.x}, 2 * std::int64_t{point.y}}; }

bool StrictlyInside(std::span<const TPoint> polygon, HalfPoint point) {
  std::vector<HalfPoint> vertices;
  vertices.reserve(polygon.size());
  for (const TPoint vertex : polygon) {
    const HalfPoint doubled = Doubled(vertex);
    // Consecutive repeated vertices are dropped, and repeats of the first vertex at the end are
    // trimmed, so zero-length edges never reach the crossing test.
    if (vertices.empty() || vertices.back() != doubled) vertices.push_back(doubled);
  }
  while (vertices.size() > 1 && vertices.back() == vertices.front()) vertices.pop_back();
  const std::size_t n = vertices.size();
  const std::int64_t y = point.y;
  int crossingsRight = 0;
  int crossingsLeft = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const HalfPoint from = vertices[i];
    const std::size_t nextIndex = (i + 1) % n;
    const HalfPoint to = vertices[nextIndex];
    // Each edge includes its start vertex's row and excludes its end vertex's row, so a vertex is
    // counted once; horizontal edges are never in range.
    const bool inRange = (from.y <= y && y < to.y) || (to.y < y && y <= from.y);
    if (!inRange) continue;
    // Whether the point lies left of the crossing (negative), on it (0) or right of it (positive).
    int side = 0;
    if (from.y == y) {
      // The edge leaves the row at its start: the crossing counts only when the boundary arrived at the row
      // from the other side, found by walking back over the vertices lying on the row.
      std::size_t back = (i + n - 1) % n;
      while (back != nextIndex && vertices[back].y == y) back = (back + n - 1) % n;
      // When the walk back returns to nextIndex, the previous off-row vertex is on the same side
      // of the row as to, and the boundary only touches the row, nothing is counted.
      if (back == nextIndex || (vertices[back].y < y) == (to.y < y)) continue;
      side = point.x < from.x ? -1 : (point.x > from.x ? 1 : 0);
    } else {
      // point.x against from.x + (to.x - from.x)(y - from.y) / (to.y - from.y), compared exactly.
      const WideInt dy = to.y - from.y;
      // The comparison is cross-multiplied instead of divided, and the sign is flipped when dy is
      // negative, so a positive difference always means the point lies right of the crossing.
      const WideInt lhs = WideInt(point.x - from.x) * dy;
      const WideInt rhs = WideInt(to.x - from.x) * (y - from.y);
      const WideInt difference = dy > 0 ? lhs - rhs : rhs - lhs;
      side = difference < 0 ? -1 : (difference > 0 ? 1 : 0);
    }
    // Crossings on each side are counted separately, and the point is inside only when both counts
    // are odd.
    if (side < 0) ++crossingsRight;
    if (side > 0) ++crossingsLeft;
  }
  return crossingsRight % 2 == 1 && crossingsLeft % 2 == 1;
}

bool OnBoundary(std::span<const TPoint> polygon, HalfPoint point) {
  const std::size_t n = polygon.size();
  for (std::size_t i = 0; i < n; ++i) {
    const HalfPoint from = Doubled(polygon[i]);
    const HalfPoint to = Doubled(polygon[(i + 1) % n]);
    // A bounding-box check first, then a zero cross product, place the probe on the segment
    // itself.
    if (point.x < std::min(from.x, to.x) || point.x > std::max(from.x, to.x)) continue;
    if (point.y < std::min(from.y, to.y) || point.y > std::max(from.y, to.y)) continue;
    const WideInt cross = WideInt(to.x - from.x) * (point.y - from.y) - WideInt(to.y - from.y) * (point.x - from.x);
    if (cross == 0) return true;
  }
  return false;
}

}  // namespace outline_internal

bool PolygonStrictlyContains(std::span<const TPoint> polygon, TPoint point) {
  const outline_internal::HalfPoint probe = outline_internal::Doubled(point);
  // Boundary points are excluded first, so a vertex of the polygon, or any point on an edge, gives
  // false.
  return !outline_internal::OnBoundary(polygon, probe) && outline_internal::StrictlyInside(polygon, probe);
}

void ThinOutline(Tpoints& points, Tintegers& counts, Tintegers& levels, int minimumDistance) {
  const std::vector<std::size_t> starts =
      outline_internal::PolygonStarts("ThinOutline", points.size(), counts, levels.size());
  using outline_internal::WideInt;
  // The distance is raised to at least 2 and compared squared. A point is kept only when it is
  // strictly farther than that from the last kept point; for example, with a limit of 4, from
  // (0,0) the point (1,1) at squared distance 2 is dropped and (2,2) at 8 is kept.
  const WideInt distance = std::max(2, minimumDistance);
  const WideInt limit = distance * distance;
  const auto squaredDistance = [](TPoint a, TPoint b) {
    const WideInt dx = std::int64_t{a.x} - b.x;
    const WideInt dy = std::int64_t{a.y} - b.y;
    return dx * dx + dy * dy;
  };
  Tpoints keptPoints;
  Tintegers keptCounts;
  Tintegers keptLevels;
  keptPoints.reserve(points.size());
  for (std::size_t polygon = 0; polygon < counts.size(); ++polygon) {
    const std::size_t begin = starts[polygon];
    const std::size_t end = starts[polygon + 1];
    // Empty polygons are dropped along with their levels.
    if (begin == end) continue;
    const std::size_t firstKept = keptPoints.size();
    keptPoints.push_back(points[begin]);
    for (std::size_t vertex = begin + 1; vertex < end; ++vertex) {
      if (squaredDistance(points[vertex], keptPoints.back()) > limit) keptPoints.push_back(points[vertex]);
    }
    const std::size_t kept = keptPoints.size() - firstKept;
    // A polygon left with fewer than 3 points is removed, and its kept points are rolled back.
    if (kept < 3) {
      keptPoints.resize(firstKept);
      continue;
    }
    keptCounts.push_back(static_cast<std::int32_t>(kept));
    keptLevels.push_back(levels[polygon]);
  }
  // The outputs are replaced only here, so an exception from PolygonStarts leaves all three inputs
  // unchanged.
  points = std::move(keptPoints);
  counts = std::move(keptCounts);
  levels = std::move(keptLevels);
}

void CopyPoints(const Tpoints& source, Tpoints& destination) { destination = source; }

}  // namespace kestrova
