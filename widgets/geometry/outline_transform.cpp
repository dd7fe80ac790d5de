// Rotation, inset and bevel faces of outlines.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "widgets/geometry/outline_geometry.h"
#include "widgets/geometry/outline_internal.h"

namespace kestrova {

namespace {

using outline_internal::RoundHalfEven;
using outline_internal::RoundToCoordinate;
using outline_internal::WideInt;

constexpr long double kPi = 3.141592653589793238462643383279502884L;

long double Radians(int angle) { return static_cast<long double>(angle) * kPi / 1800; }

// The angle of the vector (x, -y) in the usual mathematical orientation: the screen angle of (x, y). The
// coordinates go to the arc tangent divided by scale.
long double ScreenAngle(std::int32_t x, std::int32_t y, long double scale) {
  if (x != 0) return std::atan2(-static_cast<long double>(y) / scale, static_cast<long double>(x) / scale);
  return y < 1 ? kPi / 2 : -kPi / 2;
}

// The distance of (x, y) from the origin as a double; exact up to that rounding for any 32-bit coordinates.
double Radius(std::int64_t x, std::int64_t y) {
  const long double sum = static_cast<long double>(x * x) + static_cast<long double>(y * y);
  return static_cast<double>(std::sqrt(sum));
}

std::int32_t Shifted(std::int32_t coordinate, std::int64_t shift) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      coordinate + shift, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// value rounded to the nearest integer, halves to even, within a range that sums of coordinates cannot leave.
std::int64_t RoundToOffset(long double value) {
  constexpr long double limit = static_cast<long double>(std::int64_t{1} << 40);
  if (std::isnan(value)) return 0;
  return static_cast<std::int64_t>(std::clamp(RoundHalfEven(value), -limit, limit));
}

// The probe's point test: crossings of the polygon's edges with the probe's row, counted on each side. The
// half-open row test runs on integers (the row's floor and whether y is whole), so that only the edges
// that reach the row cost floating-point work.
bool ProbeInside(std::span<const TPoint> polygon, long double x, long double y) {
  const long double floor = std::floor(y);
  const std::int64_t row = static_cast<std::int64_t>(floor);
  const bool whole = floor == y;
  int crossingsRight = 0;
  int crossingsLeft = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const TPoint from = polygon[i == 0 ? polygon.size() - 1 : i - 1];
    const TPoint to = polygon[i];
    // from.y <= y < to.y, or to.y < y <= from.y.
    const bool downwards = from.y <= row && row < to.y;
    const bool upwards = (whole ? to.y < row : to.y <= row) && (whole ? row <= from.y : row < from.y);
    if (!downwards && !upwards) continue;
    const long double crossing = from.x + static_cast<long double>(std::int64_t{to.x} - from.x) * (y - from.y) /
                                              static_cast<long double>(std::int64_t{to.y} - from.y);
    if (crossing > x) ++crossingsRight;
    if (crossing < x) ++crossingsLeft;
  }
  return crossingsRight % 2 == 1 && crossingsLeft % 2 == 1;
}

// A vertex on its way from its old position to its new one, and how sharp its corner is (0 for a straight
// run, about 707 for a right angle, 1000 for a spike).
struct Move {
  TPoint from;
  TPoint to;
  int sharpness;
};

// Where one vertex of a polygon moves when the polygon is inset.
Move InsetVertex(std::span<const TPoint> polygon, std::size_t index, bool odd, bool hole, bool outer, int distance) {
  const std::size_t n = polygon.size();
  const TPoint here = polygon[index];
  Move move{here, here, 0};
  std::size_t previous = (index + n - 1) % n;
  while (previous != index && polygon[previous] == here) previous = (previous + n - 1) % n;
  std::size_t next = (index + 1) % n;
  while (next != index && polygon[next] == here) next = (next + 1) % n;
  if (previous == index || next == index) return move;

  const auto directionTo = [here](TPoint neighbour) {
    return -std::atan2(static_cast<long double>(std::int64_t{neighbour.y} - here.y),
                       static_cast<long double>(std::int64_t{neighbour.x} - here.x));
  };
  const long double towardsPrevious = directionTo(polygon[previous]);
  const long double towardsNext = directionTo(polygon[next]);
  const long double bisector = (towardsPrevious + towardsNext) / 2;
  const long double half = (towardsPrevious - towardsNext) / 2;
  move.sharpness = std::abs(RoundToCoordinate(1000 * std::cos(half)));
  const long double sine = std::abs(std::sin(half));
  if (sine < 0.001L) return move;

  const long double unitX = std::cos(bisector);
  const long double unitY = -std::sin(bisector);
  const bool probeInside = ProbeInside(polygon, here.x + 0.011L * unitX / sine, here.y + 0.011L * unitY / sine);
  const long double length = sine >= 0.5L ? distance / sine : 2.0L * distance;
  const std::int64_t dx = RoundToOffset(length * unitX);
  const std::int64_t dy = RoundToOffset(length * unitY);
  // +1 along the bisector, -1 against it, 0 to stay: into the filled area unless a flag holds the vertex back.
  int sense = 0;
  if (probeInside) {
    sense = odd ? (hole ? -1 : 0) : (outer ? 1 : 0);
  } else {
    sense = odd ? 1 : -1;
  }
  move.to = {Shifted(here.x, sense * dx), Shifted(here.y, sense * dy)};
  return move;
}

// Whether the paths of two vertices cross: their lines meet (they are not parallel) at an x that, rounded,
// lies strictly inside the x range of both paths.
bool PathsCross(const Move& a, const Move& b) {
  const WideInt ax = std::int64_t{a.to.x} - a.from.x;
  const WideInt ay = std::int64_t{a.to.y} - a.from.y;
  const WideInt bx = std::int64_t{b.to.x} - b.from.x;
  const WideInt by = std::int64_t{b.to.y} - b.from.y;
  const WideInt denominator = ax * by - ay * bx;
  if (denominator == 0) return false;
  const WideInt gapX = std::int64_t{b.from.x} - a.from.x;
  const WideInt gapY = std::int64_t{b.from.y} - a.from.y;
  const long double share = static_cast<long double>(gapX * by - gapY * bx) / static_cast<long double>(denominator);
  const long double x = RoundHalfEven(a.from.x + share * static_cast<long double>(ax));
  const auto strictlyWithin = [x](const Move& path) {
    return std::min(path.from.x, path.to.x) < x && x < std::max(path.from.x, path.to.x);
  };
  return strictlyWithin(a) && strictlyWithin(b);
}

}  // namespace

void RotatePoints(Tpoints& points, int angle) {
  const long double turn = Radians(angle);
  for (TPoint& point : points) {
    const double radius = Radius(point.x, point.y);
    if (RoundHalfEven(radius) == 0) continue;
    const long double turned = ScreenAngle(point.x, point.y, 1000) + turn;
    point = {RoundToCoordinate(radius * std::cos(turned)), RoundToCoordinate(-(radius * std::sin(turned)))};
  }
}

void RotatePointsAbout(Tpoints& points, int centreX, int centreY, int angle) {
  RotatePoints(points, angle);
  const double distance = Radius(centreX, centreY);
  if (RoundHalfEven(distance) == 0) return;
  const long double turned = ScreenAngle(centreX, centreY, 1) + Radians(angle);
  const std::int64_t shiftX = RoundToOffset(centreX - distance * std::cos(turned));
  const std::int64_t shiftY = RoundToOffset(centreY + distance * std::sin(turned));
  for (TPoint& point : points) point = {Shifted(point.x, shiftX), Shifted(point.y, shiftY)};
}

void InsetOutline(Tpoints& points, const Tintegers& counts, const Tintegers& levels, bool hole, bool outer,
                  int distance) {
  const std::vector<std::size_t> starts =
      outline_internal::PolygonStarts("InsetOutline", points.size(), counts, levels.size());
  std::vector<Move> moves(points.size());
  for (std::size_t polygon = 0; polygon < counts.size(); ++polygon) {
    const std::span<const TPoint> vertices(points.data() + starts[polygon], starts[polygon + 1] - starts[polygon]);
    const bool odd = levels[polygon] % 2 != 0;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      moves[starts[polygon] + i] = InsetVertex(vertices, i, odd, hole, outer, distance);
    }
  }
  // Neighbours whose paths cross meet at the sharper one's new position. A sweep only copies positions that
  // are already there; as no bound on the number of sweeps is known for arbitrary outlines, they stop after
  // 4n + 8, far more than real outlines need.
  const std::size_t sweepLimit = 4 * points.size() + 8;
  bool changed = true;
  for (std::size_t sweep = 0; changed && sweep < sweepLimit; ++sweep) {
    changed = false;
    for (std::size_t polygon = 0; polygon < counts.size(); ++polygon) {
      const std::size_t begin = starts[polygon];
      const std::size_t n = starts[polygon + 1] - begin;
      for (std::size_t i = 0; i < n; ++i) {
        Move& a = moves[begin + i];
        Move& b = moves[begin + (i + 1) % n];
        if (!PathsCross(a, b)) continue;
        if (b.sharpness < a.sharpness) {
          b.to = a.to;
          b.sharpness = a.sharpness;
        } else {
          a.to = b.to;
          a.sharpness = b.sharpness;
          changed = true;
        }
      }
    }
  }
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = moves[i].to;
}

BevelFaces BevelQuads(const Tpoints& outer, const Tpoints& inner, const Tintegers& counts, const Tintegers& levels) {
  const std::vector<std::size_t> starts =
      outline_internal::PolygonStarts("BevelQuads", outer.size(), counts, levels.size());
  if (inner.size() != outer.size()) {
    throw std::invalid_argument("BevelQuads: " + std::to_string(outer.size()) + " outer points but " +
                                std::to_string(inner.size()) + " inner points");
  }
  BevelFaces faces;
  for (std::size_t polygon = 0; polygon < counts.size(); ++polygon) {
    const std::size_t begin = starts[polygon];
    const std::size_t n = starts[polygon + 1] - begin;
    const bool odd = levels[polygon] % 2 != 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t from = begin + i;
      const std::size_t to = begin + (i + 1) % n;
      const std::int64_t dx = std::int64_t{outer[to].x} - outer[from].x;
      const std::int64_t dy = std::int64_t{outer[to].y} - outer[from].y;
      const bool lowerRight = odd ? dx >= 0 && dy < dx : dy >= dx;
      BevelFaceSet& set = lowerRight ? faces.lowerRightFaces : faces.upperLeftFaces;
      set.points.insert(set.points.end(), {outer[from], inner[from], inner[to], outer[to]});
      set.counts.push_back(4);
      ++set.quadrilateralCount;
    }
  }
  return faces;
}

}  // namespace kestrova
