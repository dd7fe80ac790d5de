// Regions to outlines and back, over QRegion.
#include "widgets/region_geometry.h"

#include <QPolygon>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "widgets/geometry/outline_internal.h"

namespace kestrova {

namespace {

// Polygons are clipped to an area (the square of +-16384 unless the caller gives a smaller one) before they
// become regions: the scan conversion's arithmetic wraps for coordinates far apart and its work grows with the
// square of the height (a polygon with slanted edges 32768 rows high takes seconds), so an outline blown up by
// a huge inset could otherwise stall the window. Window coordinates stay well inside the square.

struct ClipPoint {
  std::int64_t x;
  std::int64_t y;
};

// One pass of polygon clipping against the half-plane sign * coordinate <= sign * boundary on one axis.
std::vector<ClipPoint> ClipAgainst(const std::vector<ClipPoint>& polygon, std::int64_t ClipPoint::*axis, int sign,
                                   std::int64_t boundary) {
  std::int64_t ClipPoint::*other = axis == &ClipPoint::x ? &ClipPoint::y : &ClipPoint::x;
  const auto inside = [&](const ClipPoint& point) { return sign * (point.*axis) <= sign * boundary; };
  const auto cut = [&](const ClipPoint& from, const ClipPoint& to) {
    const long double share =
        static_cast<long double>(boundary - from.*axis) / static_cast<long double>(to.*axis - from.*axis);
    ClipPoint point{};
    point.*axis = boundary;
    point.*other =
        outline_internal::RoundToCoordinate(from.*other + share * static_cast<long double>(to.*other - from.*other));
    return point;
  };
  std::vector<ClipPoint> clipped;
  if (polygon.empty()) return clipped;
  ClipPoint previous = polygon.back();
  for (const ClipPoint& point : polygon) {
    if (inside(point)) {
      if (!inside(previous)) clipped.push_back(cut(previous, point));
      clipped.push_back(point);
    } else if (inside(previous)) {
      clipped.push_back(cut(previous, point));
    }
    previous = point;
  }
  return clipped;
}

// Appends the polygon's corners to corners, clipped to area when it reaches beyond.
void AppendClipped(std::span<const TPoint> polygon, const ClipArea& area, QPolygon& corners) {
  const bool within = std::all_of(polygon.begin(), polygon.end(), [&](TPoint point) {
    return area.left <= point.x && point.x <= area.right && area.top <= point.y && point.y <= area.bottom;
  });
  if (within) {
    for (const TPoint point : polygon) corners.append(QPoint(point.x, point.y));
    return;
  }
  std::vector<ClipPoint> clipped;
  for (const TPoint point : polygon) clipped.push_back({point.x, point.y});
  clipped = ClipAgainst(clipped, &ClipPoint::x, 1, area.right);
  clipped = ClipAgainst(clipped, &ClipPoint::y, 1, area.bottom);
  clipped = ClipAgainst(clipped, &ClipPoint::x, -1, area.left);
  clipped = ClipAgainst(clipped, &ClipPoint::y, -1, area.top);
  for (const ClipPoint& point : clipped) corners.append(QPoint(static_cast<int>(point.x), static_cast<int>(point.y)));
}

QRegion PolygonRegion(std::span<const TPoint> polygon, const ClipArea& area) {
  QPolygon corners;
  corners.reserve(static_cast<qsizetype>(polygon.size()));
  AppendClipped(polygon, area, corners);
  return QRegion(corners, Qt::OddEvenFill);
}

std::int32_t Exclusive(int inclusive) {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(std::int64_t{inclusive} + 1, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void RegionToOutline(const QRegion& region, Tpoints& points, Tintegers& counts, Tintegers& levels) {
  std::vector<RegionRectangle> rectangles;
  rectangles.reserve(static_cast<std::size_t>(region.rectCount()));
  for (const QRect& rectangle : region) {
    rectangles.push_back(
        {rectangle.left(), rectangle.top(), Exclusive(rectangle.right()), Exclusive(rectangle.bottom())});
  }
  RectanglesToOutline(rectangles, points, counts, levels);
}

QRegion OutlineToRegion(const Tpoints& points, const Tintegers& counts, const Tintegers& levels, const ClipArea& area) {
  const std::vector<std::size_t> starts =
      outline_internal::PolygonStarts("OutlineToRegion", points.size(), counts, levels.size());
  // By level from 0 upwards, in polygon order within a level.
  std::vector<std::size_t> order;
  for (std::size_t polygon = 0; polygon < counts.size(); ++polygon) {
    if (levels[polygon] >= 0) order.push_back(polygon);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return levels[a] < levels[b]; });
  const auto region = [&](std::size_t polygon) {
    return PolygonRegion(
        std::span<const TPoint>(points).subspan(starts[polygon], starts[polygon + 1] - starts[polygon]), area);
  };
  // Adding (or cutting out) the polygons of one level one after the other is adding (or cutting out) their
  // union, which is built in pairs: a bevel face set of many small quadrilaterals then costs n log n instead
  // of n times the growing result.
  QRegion result;
  for (std::size_t first = 0; first < order.size();) {
    std::size_t end = first;
    while (end < order.size() && levels[order[end]] == levels[order[first]]) ++end;
    std::vector<QRegion> pieces;
    for (std::size_t at = first; at < end; ++at) pieces.push_back(region(order[at]));
    if (first == 0) {
      // The very first polygon is taken as it is, whatever its level.
      result = pieces.front();
      pieces.erase(pieces.begin());
    }
    if (!pieces.empty()) {
      for (std::size_t step = 1; step < pieces.size(); step *= 2) {
        for (std::size_t at = 0; at + step < pieces.size(); at += 2 * step)
          pieces[at] = pieces[at].united(pieces[at + step]);
      }
      result = levels[order[first]] % 2 != 0 ? result.subtracted(pieces.front()) : result.united(pieces.front());
    }
    first = end;
  }
  return result;
}

// The polygons are scanned as one: each (clipped) polygon closed back to its first corner and joined to the
// next one's first corner, and the joins walked back at the end. Every join is crossed twice and so changes
// nothing under the even-odd rule, and clipping a polygon keeps the parity of every point inside the square.
QRegion PolyPolygonRegion(const Tpoints& points, const Tintegers& counts, const ClipArea& area) {
  const std::vector<std::size_t> starts =
      outline_internal::PolygonStarts("PolyPolygonRegion", points.size(), counts, counts.size());
  QPolygon path;
  std::vector<QPoint> firsts;
  for (std::size_t polygon = 0; polygon < counts.size(); ++polygon) {
    const qsizetype begin = path.size();
    AppendClipped(std::span<const TPoint>(points).subspan(starts[polygon], starts[polygon + 1] - starts[polygon]),
                  area, path);
    if (path.size() == begin) continue;
    path.append(path[begin]);
    firsts.push_back(path[begin]);
  }
  if (firsts.empty()) return {};
  for (std::size_t at = firsts.size() - 1; at-- > 0;) path.append(firsts[at]);
  return QRegion(path, Qt::OddEvenFill);
}

}  // namespace kestrova
