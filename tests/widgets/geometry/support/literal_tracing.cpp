// The outline tracing done the slow, literal way, as a reference for the fast one.
#include "support/literal_tracing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kestrova::testing {

namespace {

struct Vertex {
  TPoint point;
  int code;
};

// Starts from the corner's own tag and turns it negative when the corner lies strictly inside an
// edge of some rectangle, the code depending on which corner it is and which edge it lies on. For
// example, the top-left corner (tag 1) of one rectangle in the middle of another's right edge gets
// -4. Edge endpoints don't count, since corners meeting corners are grouped by Classify.
int JunctionCode(TPoint p, int tag, std::span<const RegionRectangle> rectangles) {
  int code = tag;
  for (const RegionRectangle& r : rectangles) {
    const bool onLeft = p.x == r.left && r.top < p.y && p.y < r.bottom;
    const bool onRight = p.x == r.right && r.top < p.y && p.y < r.bottom;
    const bool onTop = p.y == r.top && r.left < p.x && p.x < r.right;
    const bool onBottom = p.y == r.bottom && r.left < p.x && p.x < r.right;
    if (tag == 1 && onRight) code = -4;
    if (tag == 1 && onBottom) code = -2;
    if (tag == 2 && onLeft) code = -3;
    if (tag == 2 && onBottom) code = -1;
    if (tag == 3 && onLeft) code = -2;
    if (tag == 3 && onTop) code = -4;
    if (tag == 4 && onRight) code = -1;
    if (tag == 4 && onTop) code = -3;
  }
  return code;
}

// Lists the four corners of every rectangle with tags 1 to 4 (top-left, top-right, bottom-right,
// bottom-left), then groups equal points by scanning all later corners, so each distinct point is
// handled once, at its first occurrence.
std::vector<Vertex> Classify(std::span<const RegionRectangle> rectangles) {
  std::vector<TPoint> corners;
  std::vector<int> tags;
  for (const RegionRectangle& r : rectangles) {
    corners.insert(corners.end(), {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}});
    tags.insert(tags.end(), {1, 2, 3, 4});
  }
  std::vector<bool> grouped(corners.size(), false);
  std::vector<Vertex> vertices;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    if (grouped[i]) continue;
    int k = 1;
    int sum = tags[i];
    for (std::size_t j = i + 1; j < corners.size(); ++j) {
      if (!grouped[j] && corners[j] == corners[i]) {
        grouped[j] = true;
        ++k;
        sum += tags[j];
      }
    }
    // A lone corner is an outline vertex, keeping its tag unless it lies inside another
    // rectangle's edge.
    if (k == 1) vertices.push_back({corners[i], JunctionCode(corners[i], tags[i], rectangles)});
    // Two corners with tags summing 6 (such as top-right against bottom-left) or 4 (top-left
    // against bottom-right) meet only diagonally, so the point becomes two vertices. Pairs with
    // any other sum give no vertex.
    if (k == 2 && sum == 6) vertices.insert(vertices.end(), {{corners[i], -3}, {corners[i], -1}});
    if (k == 2 && sum == 4) vertices.insert(vertices.end(), {{corners[i], -4}, {corners[i], -2}});
    // With three corners, the code is minus the tag missing from 1+2+3+4 = 10. For example, sum 6
    // lacks tag 4 and gives -4, and sum 9 lacks tag 1 and gives -1. Four corners give nothing.
    if (k == 3 && sum == 6) vertices.push_back({corners[i], -4});
    if (k == 3 && sum == 7) vertices.push_back({corners[i], -3});
    if (k == 3 && sum == 8) vertices.push_back({corners[i], -2});
    if (k == 3 && sum == 9) vertices.push_back({corners[i], -1});
  }
  return vertices;
}

// The search of one contour step: direction as a unit step (dx, dy) and two admissible codes.
struct Search {
  int dx;
  int dy;
  // The codes a vertex must have to end the step; any other vertex on the ray is passed over.
  int first;
  int second;
};

// Gives each code its two edges, and parity picks one. For example, code 1 with parity 0 searches
// rightwards for a code 2 or -3, and with parity 1 searches downwards for a code 4 or -3.
Search SearchFor(int code, int parity) {
  switch (code) {
    case 1:
      return parity == 0 ? Search{1, 0, 2, -3} : Search{0, 1, 4, -3};
    case 2:
      return parity == 0 ? Search{0, 1, 3, -4} : Search{-1, 0, 1, -4};
    case 3:
      return parity == 0 ? Search{-1, 0, 4, -1} : Search{0, -1, 2, -1};
    case 4:
      return parity == 0 ? Search{0, -1, 1, -2} : Search{1, 0, 3, -2};
    case -1:
      return parity == 0 ? Search{1, 0, 3, -2} : Search{0, 1, 3, -4};
    case -2:
      return parity == 0 ? Search{0, 1, 4, -3} : Search{-1, 0, 4, -1};
    case -3:
      return parity == 0 ? Search{-1, 0, 1, -4} : Search{0, -1, 1, -2};
    default:
      return parity == 0 ? Search{0, -1, 2, -1} : Search{1, 0, 2, -3};
  }
}

// Repeatedly starts a contour at the lowest-index unvisited vertex and walks it until a step finds
// no vertex or returns to the start. Points go out in walk order, with one count per contour.
void Trace(const std::vector<Vertex>& vertices, Tpoints& points, Tintegers& counts) {
  std::vector<bool> visited(vertices.size(), false);
  for (;;) {
    std::size_t start = 0;
    while (start < vertices.size() && visited[start]) ++start;
    if (start == vertices.size()) return;
    visited[start] = true;
    points.push_back(vertices[start].point);
    int count = 1;
    int parity = 0;
    int previousCode = vertices[start].code;
    std::size_t current = start;
    for (;;) {
      const int code = vertices[current].code;
      // Parity flips each time the walk passes between a positive and a negative code. The first
      // step never flips, because previousCode starts as the start's own code.
      if ((code < 0) != (previousCode < 0)) parity = 1 - parity;
      const Search search = SearchFor(code, parity);
      const TPoint here = vertices[current].point;
      std::size_t best = vertices.size();
      std::int64_t bestDistance = 0;
      for (std::size_t v = 0; v < vertices.size(); ++v) {
        // Visited vertices are skipped, but not the start, so that the walk can close on it.
        if (v == current || (visited[v] && v != start)) continue;
        if (vertices[v].code != search.first && vertices[v].code != search.second) continue;
        const std::int64_t dx = std::int64_t{vertices[v].point.x} - here.x;
        const std::int64_t dy = std::int64_t{vertices[v].point.y} - here.y;
        // On the search line, at or beyond the current vertex.
        const bool onLine = search.dx != 0 ? dy == 0 && dx * search.dx >= 0 : dx == 0 && dy * search.dy >= 0;
        if (!onLine) continue;
        // On an axis-parallel ray this sum is the plain distance. The nearest admissible vertex
        // wins, and ties keep the lowest index.
        const std::int64_t distance = std::abs(dx) + std::abs(dy);
        if (best == vertices.size() || distance < bestDistance) {
          best = v;
          bestDistance = distance;
        }
      }
      // Finding the start closes the contour without adding it twice; finding nothing ends the
      // contour where it is.
      if (best == vertices.size() || best == start) break;
      visited[best] = true;
      points.push_back(vertices[best].point);
      ++count;
      previousCode = code;
      current = best;
    }
    counts.push_back(count);
  }
}

long double Distance(TPoint a, TPoint b) {
  const long double dx = static_cast<long double>(a.x) - b.x;
  const long double dy = static_cast<long double>(a.y) - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Heron's formula as the height rule gives it; exact ties of one-pixel steps go to removal.
bool Removable(TPoint previous, TPoint vertex, TPoint next) {
  const long double d = Distance(vertex, previous);
  const long double e = Distance(vertex, next);
  const long double i = Distance(previous, next);
  const long double s = (d + e + i) / 2;
  const long double product = s * (s - d) * (s - e) * (s - i);
  const long double area = product > 0 ? std::sqrt(product) : 0;
  // When the area or the base is at most 0.1, the base length stands in for the height. So (1,0)
  // lying straight between (0,0) and (2,0) gets height 2 and stays.
  const long double height = (area <= 0.1L || i <= 0.1L) ? i : 2 * area / i;
  // For a one-pixel step (0,0), (1,0), (1,1): d = e = 1, i = √2, s ≈ 1.7071 and the product is
  // 0.25. That gives area 0.5 and height 2·0.5/√2 = 1/√2, exactly the bound, and the 1e-12 keeps
  // rounding from saving it.
  return height <= 1 / std::sqrt(2.0L) + 1e-12L;
}

Tpoints Simplify(const Tpoints& polygon) {
  const std::size_t n = polygon.size();
  std::vector<bool> removed(n, false);
  std::size_t remaining = n;
  bool removedAny = true;
  // Passes repeat while more than 4 vertices remain and the last pass removed something.
  while (remaining > 4 && removedAny) {
    // Decisions go into a copy, so every vertex of a pass is judged against the neighbours left by
    // the previous pass, not against removals made earlier in the same pass.
    std::vector<bool> removedNow = removed;
    for (std::size_t v = 0; v < n; ++v) {
      if (removed[v]) continue;
      std::size_t before = (v + n - 1) % n;
      while (removed[before]) before = (before + n - 1) % n;
      std::size_t after = (v + 1) % n;
      while (removed[after]) after = (after + 1) % n;
      if (Removable(polygon[before], polygon[v], polygon[after])) removedNow[v] = true;
    }
    std::size_t left = 0;
    for (const bool gone : removedNow) left += gone ? 0 : 1;
    removedAny = left < remaining;
    // A pass that would leave fewer than 3 vertices is dropped whole, and the previous state is
    // kept.
    if (left < 3) break;
    removed = removedNow;
    remaining = left;
  }
  Tpoints kept;
  for (std::size_t v = 0; v < n; ++v) {
    if (!removed[v]) kept.push_back(polygon[v]);
  }
  return kept;
}

// Collinearity is tested with a zero cross product formed from 64-bit differences; the point must
// also lie within the segment's bounding box, endpoints included.
bool OnSegment(TPoint from, TPoint to, TPoint point) {
  const std::int64_t cross = (std::int64_t{to.x} - from.x) * (std::int64_t{point.y} - from.y) -
                             (std::int64_t{to.y} - from.y) * (std::int64_t{point.x} - from.x);
  return cross == 0 && std::min(from.x, to.x) <= point.x && point.x <= std::max(from.x, to.x) &&
         std::min(from.y, to.y) <= point.y && point.y <= std::max(from.y, to.y);
}

}  // namespace

// A polygon's level counts the other polygons that strictly contain its first probe not on their
// boundary. Probes run vertex, midpoint to the next vertex, next vertex, and so on around the
// polygon.
Tintegers LiteralLevels(const Tpoints& points, const Tintegers& counts) {
  // Doubled, so that edge midpoints are points of the grid.
  std::vector<Tpoints> polygons;
  std::size_t begin = 0;
  for (const int count : counts) {
    Tpoints polygon;
    for (int i = 0; i < count; ++i) {
      const TPoint point = points[begin + static_cast<std::size_t>(i)];
      // Doubling makes midpoints exact: (1,0) and (2,0) become (2,0) and (4,0), with midpoint
      // (3,0).
      polygon.push_back({2 * point.x, 2 * point.y});
    }
    begin += static_cast<std::size_t>(count);
    polygons.push_back(polygon);
  }
  Tintegers levels;
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    int level = 0;
    for (std::size_t j = 0; j < polygons.size(); ++j) {
      if (j == i) continue;
      const Tpoints& inner = polygons[i];
      const Tpoints& outer = polygons[j];
      for (std::size_t k = 0; k < 2 * inner.size(); ++k) {
        const TPoint a = inner[k / 2];
        const TPoint b = inner[(k / 2 + 1) % inner.size()];
        const TPoint probe = k % 2 == 0 ? a : TPoint{(a.x + b.x) / 2, (a.y + b.y) / 2};
        bool onBoundary = false;
        for (std::size_t e = 0; e < outer.size(); ++e) {
          onBoundary = onBoundary || OnSegment(outer[e], outer[(e + 1) % outer.size()], probe);
        }
        // A probe on the other polygon's boundary decides nothing and is passed over; if every
        // probe is on it, that polygon adds nothing.
        if (onBoundary) continue;
        if (PolygonStrictlyContains(outer, probe)) ++level;
        // Only the first deciding probe counts, whether it lies inside or not.
        break;
      }
    }
    levels.push_back(level);
  }
  return levels;
}

// Traces into local buffers, and only then clears and refills the outputs one contour at a time.
void LiteralTracing(std::span<const RegionRectangle> rectangles, Tpoints& points, Tintegers& counts) {
  Tpoints traced;
  Tintegers tracedCounts;
  Trace(Classify(rectangles), traced, tracedCounts);
  points.clear();
  counts.clear();
  std::size_t begin = 0;
  for (const int count : tracedCounts) {
    const Tpoints polygon(traced.begin() + static_cast<std::ptrdiff_t>(begin),
                          traced.begin() + static_cast<std::ptrdiff_t>(begin + static_cast<std::size_t>(count)));
    begin += static_cast<std::size_t>(count);
    // Contours of 4 points or fewer stay as traced, matching Simplify's own floor of more than 4.
    const Tpoints simplified = count > 4 ? Simplify(polygon) : polygon;
    points.insert(points.end(), simplified.begin(), simplified.end());
    counts.push_back(static_cast<int>(simplified.size()));
  }
}

}  // namespace kestrova::testing
