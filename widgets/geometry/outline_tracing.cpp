// Tracing the outline of region rectangles: corner classification, contour following, removal of one-pixel
// stair steps and nesting levels.
//
// Corner codes: a convex corner carries the corner of the rectangle it comes from, 1 top-left, 2 top-right,
// 3 bottom-right, 4 bottom-left. A concave corner carries -m, where m is the code a rectangle filling the one
// empty quadrant around the point would have there: -1 the bottom-right quadrant is empty, -2 bottom-left,
// -3 top-left, -4 top-right.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "widgets/geometry/outline_geometry.h"
#include "widgets/geometry/outline_internal.h"

namespace kestrova {

namespace {

using outline_internal::WideInt;

struct Vertex {
  TPoint point;
  int code;
};

// The edges of one side of every rectangle (all left edges, say), found by the line they lie on and a value
// strictly inside their extent along it.
class EdgeIndex {
 public:
  struct Edge {
    std::int32_t line;   // x of a vertical edge, y of a horizontal one
    std::int32_t start;  // extent along the line, start < value < end matches
    std::int32_t end;
    std::size_t rectangle;
  };

  explicit EdgeIndex(std::vector<Edge> edges) : edges_(std::move(edges)) {
    std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) {
      if (a.line != b.line) return a.line < b.line;
      if (a.start != b.start) return a.start < b.start;
      return a.rectangle < b.rectangle;
    });
    for (std::size_t first = 0; first < edges_.size();) {
      std::size_t last = first + 1;
      bool disjoint = edges_[first].start < edges_[first].end;
      while (last < edges_.size() && edges_[last].line == edges_[first].line) {
        if (!(edges_[last].start < edges_[last].end && edges_[last - 1].end <= edges_[last].start)) disjoint = false;
        ++last;
      }
      lines_.push_back({edges_[first].line, first, last, disjoint});
      first = last;
    }
  }

  // The last rectangle (in list order) with an edge on line whose extent strictly contains value.
  std::optional<std::size_t> LastContaining(std::int32_t line, std::int32_t value) const {
    const auto found = std::lower_bound(lines_.begin(), lines_.end(), line,
                                        [](const Line& entry, std::int32_t wanted) { return entry.line < wanted; });
    if (found == lines_.end() || found->line != line) return std::nullopt;
    // The edges on the line with start < value.
    const auto begin = edges_.begin() + static_cast<std::ptrdiff_t>(found->first);
    const auto end = std::partition_point(begin, edges_.begin() + static_cast<std::ptrdiff_t>(found->last),
                                          [value](const Edge& edge) { return edge.start < value; });
    if (found->disjoint) {
      // A region's edges on one line never overlap: only the last one starting before value can hold it.
      if (end == begin || !(value < (end - 1)->end)) return std::nullopt;
      return (end - 1)->rectangle;
    }
    std::optional<std::size_t> last;
    for (auto edge = begin; edge != end; ++edge) {
      if (value < edge->end && (!last || edge->rectangle > *last)) last = edge->rectangle;
    }
    return last;
  }

 private:
  struct Line {
    std::int32_t line;
    std::size_t first;
    std::size_t last;
    bool disjoint;
  };
  std::vector<Edge> edges_;
  std::vector<Line> lines_;
};

// A single rectangle corner that lies inside another rectangle's edge is a T junction, concave on one side.
class JunctionTest {
 public:
  explicit JunctionTest(std::span<const RegionRectangle> rectangles)
      : left_(Edges(rectangles, &RegionRectangle::left, &RegionRectangle::top, &RegionRectangle::bottom)),
        right_(Edges(rectangles, &RegionRectangle::right, &RegionRectangle::top, &RegionRectangle::bottom)),
        top_(Edges(rectangles, &RegionRectangle::top, &RegionRectangle::left, &RegionRectangle::right)),
        bottom_(Edges(rectangles, &RegionRectangle::bottom, &RegionRectangle::left, &RegionRectangle::right)) {}

  // The code of a lone corner with the given tag: the concave code of the last rectangle whose edge passes
  // through it, or the tag itself.
  int Code(TPoint corner, int tag) const {
    struct Probe {
      EdgeIndex JunctionTest::*edges;
      bool vertical;
      int code;
    };
    // Per tag, the two edges a corner can lie on and the code it then takes.
    static constexpr std::array<std::array<Probe, 2>, 4> kProbes{{
        {{{&JunctionTest::right_, true, -4}, {&JunctionTest::bottom_, false, -2}}},
        {{{&JunctionTest::left_, true, -3}, {&JunctionTest::bottom_, false, -1}}},
        {{{&JunctionTest::left_, true, -2}, {&JunctionTest::top_, false, -4}}},
        {{{&JunctionTest::right_, true, -1}, {&JunctionTest::top_, false, -3}}},
    }};
    int code = tag;
    std::optional<std::size_t> latest;
    for (const Probe& probe : kProbes[static_cast<std::size_t>(tag - 1)]) {
      const EdgeIndex& edges = this->*probe.edges;
      const std::optional<std::size_t> match =
          probe.vertical ? edges.LastContaining(corner.x, corner.y) : edges.LastContaining(corner.y, corner.x);
      if (match && (!latest || *match > *latest)) {
        latest = match;
        code = probe.code;
      }
    }
    return code;
  }

 private:
  static EdgeIndex Edges(std::span<const RegionRectangle> rectangles, std::int32_t RegionRectangle::*line,
                         std::int32_t RegionRectangle::*start, std::int32_t RegionRectangle::*end) {
    std::vector<EdgeIndex::Edge> edges;
    edges.reserve(rectangles.size());
    for (std::size_t index = 0; index < rectangles.size(); ++index) {
      const RegionRectangle& rectangle = rectangles[index];
      edges.push_back({rectangle.*line, rectangle.*start, rectangle.*end, index});
    }
    return EdgeIndex(std::move(edges));
  }

  EdgeIndex left_, right_, top_, bottom_;
};

// A rectangle's corner and which one it is: 1 top-left, 2 top-right, 3
// bottom-right, 4 bottom-left.
struct Corner {
  TPoint point;
  int tag;
};

// Every rectangle's corners, top-left, top-right, bottom-right, bottom-left.
std::vector<Corner> CornersOf(std::span<const RegionRectangle> rectangles) {
  std::vector<Corner> corners;
  corners.reserve(4 * rectangles.size());
  for (const RegionRectangle& r : rectangles) {
    corners.push_back({{r.left, r.top}, 1});
    corners.push_back({{r.right, r.top}, 2});
    corners.push_back({{r.right, r.bottom}, 3});
    corners.push_back({{r.left, r.bottom}, 4});
  }
  return corners;
}

// Corners that lie on one point.
struct CornerGroup {
  std::size_t first;  // corner index of the first appearance
  std::size_t size;
  int tagSum;
};

// The points the corners lie on, in the order of their first appearance.
std::vector<CornerGroup> CoincidentCorners(const std::vector<Corner>& corners) {
  // Coincident corners sort next to each other, the first in list order first.
  std::vector<std::size_t> order(corners.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const TPoint pa = corners[a].point;
    const TPoint pb = corners[b].point;
    if (pa.x != pb.x) return pa.x < pb.x;
    if (pa.y != pb.y) return pa.y < pb.y;
    return a < b;
  });
  std::vector<CornerGroup> groups;
  for (std::size_t begin = 0; begin < order.size();) {
    std::size_t end = begin;
    int tagSum = 0;
    while (end < order.size() && corners[order[end]].point == corners[order[begin]].point) {
      tagSum += corners[order[end]].tag;
      ++end;
    }
    groups.push_back({order[begin], end - begin, tagSum});
    begin = end;
  }
  std::sort(groups.begin(), groups.end(), [](const CornerGroup& a, const CornerGroup& b) { return a.first < b.first; });
  return groups;
}

// The vertices of the outline at the point where group's corners lie (the
// first of them is corner): none when the point lies on a straight edge
// (two corners) or inside the area (four).
void AppendVertices(const CornerGroup& group, const Corner& corner, const JunctionTest& junctions,
                    std::vector<Vertex>& vertices) {
  if (group.size == 1) {
    vertices.push_back({corner.point, junctions.Code(corner.point, corner.tag)});
  } else if (group.size == 2 && group.tagSum == 6) {
    // Top-right meets bottom-left: two areas touching at a corner, empty top-left and bottom-right.
    vertices.push_back({corner.point, -3});
    vertices.push_back({corner.point, -1});
  } else if (group.size == 2 && group.tagSum == 4) {
    // Top-left meets bottom-right: empty top-right and bottom-left.
    vertices.push_back({corner.point, -4});
    vertices.push_back({corner.point, -2});
  } else if (group.size == 3 && group.tagSum >= 6 && group.tagSum <= 9) {
    // The missing tag, 10 - tagSum, names the empty quadrant.
    vertices.push_back({corner.point, group.tagSum - 10});
  }
}

// The vertices of the outline, in the order of the corners' first appearance in the corner list (every
// rectangle's corners top-left, top-right, bottom-right, bottom-left).
std::vector<Vertex> ClassifyCorners(std::span<const RegionRectangle> rectangles) {
  const std::vector<Corner> corners = CornersOf(rectangles);
  const std::vector<CornerGroup> groups = CoincidentCorners(corners);
  const JunctionTest junctions(rectangles);
  std::vector<Vertex> vertices;
  vertices.reserve(groups.size());
  for (const CornerGroup& group : groups) AppendVertices(group, corners[group.first], junctions, vertices);
  return vertices;
}

enum class Direction { Right, Down, Left, Up };

struct Step {
  Direction direction;
  std::array<int, 2> codes;  // the codes the next vertex may carry
};

// Where to look for the next vertex, by the current vertex's code (1..4, then -1..-4) and the parity.
constexpr std::array<std::array<Step, 2>, 8> kSteps{{
    {{{Direction::Right, {2, -3}}, {Direction::Down, {4, -3}}}},
    {{{Direction::Down, {3, -4}}, {Direction::Left, {1, -4}}}},
    {{{Direction::Left, {4, -1}}, {Direction::Up, {2, -1}}}},
    {{{Direction::Up, {1, -2}}, {Direction::Right, {3, -2}}}},
    {{{Direction::Right, {3, -2}}, {Direction::Down, {3, -4}}}},
    {{{Direction::Down, {4, -3}}, {Direction::Left, {4, -1}}}},
    {{{Direction::Left, {1, -4}}, {Direction::Up, {1, -2}}}},
    {{{Direction::Up, {2, -1}}, {Direction::Right, {2, -3}}}},
}};

constexpr std::size_t StepRow(int code) { return static_cast<std::size_t>(code > 0 ? code - 1 : 3 - code); }
static_assert(StepRow(1) == 0 && StepRow(4) == 3 && StepRow(-1) == 4 && StepRow(-4) == 7);

// Follows the contours through the classified vertices. Vertices are looked up along their row and column in
// sorted order; on a region's outline nothing lies between a vertex and the next one along its edge, so
// each step looks at a few entries and the whole tracing is close to linear.
class ContourTracer {
 public:
  explicit ContourTracer(const std::vector<Vertex>& vertices)
      : vertices_(vertices),
        byRow_(Sorted(&TPoint::y, &TPoint::x)),
        byColumn_(Sorted(&TPoint::x, &TPoint::y)),
        rowPosition_(Positions(byRow_)),
        columnPosition_(Positions(byColumn_)),
        visited_(vertices.size(), false) {}

  // Appends every contour's vertices to points and their numbers to counts. Each step either closes the
  // contour or visits a vertex not visited before, so the tracing ends after at most as many steps as there
  // are vertices.
  void Trace(Tpoints& points, Tintegers& counts) {
    std::size_t searchFrom = 0;
    for (;;) {
      while (searchFrom < vertices_.size() && visited_[searchFrom]) ++searchFrom;
      if (searchFrom == vertices_.size()) return;
      start_ = searchFrom;
      std::size_t current = start_;
      visited_[current] = true;
      points.push_back(vertices_[current].point);
      std::int32_t count = 1;
      int parity = 0;
      int previousCode = vertices_[current].code;
      for (;;) {
        const int code = vertices_[current].code;
        if ((code < 0) != (previousCode < 0)) parity ^= 1;
        const Step& step = kSteps[StepRow(code)][static_cast<std::size_t>(parity)];
        const std::optional<std::size_t> next = Next(current, step);
        if (!next || *next == start_) break;
        visited_[*next] = true;
        points.push_back(vertices_[*next].point);
        ++count;
        previousCode = code;
        current = *next;
      }
      counts.push_back(count);
    }
  }

 private:
  // Vertex indices sorted by the primary coordinate, then the secondary, then list order.
  std::vector<std::size_t> Sorted(std::int32_t TPoint::*primary, std::int32_t TPoint::*secondary) const {
    std::vector<std::size_t> order(vertices_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const TPoint pa = vertices_[a].point;
      const TPoint pb = vertices_[b].point;
      if (pa.*primary != pb.*primary) return pa.*primary < pb.*primary;
      if (pa.*secondary != pb.*secondary) return pa.*secondary < pb.*secondary;
      return a < b;
    });
    return order;
  }

  static std::vector<std::size_t> Positions(const std::vector<std::size_t>& order) {
    std::vector<std::size_t> position(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) position[order[i]] = i;
    return position;
  }

  bool Admissible(std::size_t candidate, std::size_t current, const Step& step) const {
    if (candidate == current || (visited_[candidate] && candidate != start_)) return false;
    const int code = vertices_[candidate].code;
    return code == step.codes[0] || code == step.codes[1];
  }

  // The nearest admissible vertex on the current vertex's row or column, at or beyond it in the step's
  // direction; among equally near ones the first in list order.
  std::optional<std::size_t> Next(std::size_t current, const Step& step) const {
    const bool alongRow = step.direction == Direction::Right || step.direction == Direction::Left;
    const std::vector<std::size_t>& line = alongRow ? byRow_ : byColumn_;
    std::int32_t TPoint::*lineCoordinate = alongRow ? &TPoint::y : &TPoint::x;
    std::int32_t TPoint::*along = alongRow ? &TPoint::x : &TPoint::y;
    const TPoint here = vertices_[current].point;
    std::size_t position = (alongRow ? rowPosition_ : columnPosition_)[current];
    const auto samePlace = [&](std::size_t at) { return vertices_[line[at]].point == here; };
    const auto onLine = [&](std::size_t at) {
      return vertices_[line[at]].point.*lineCoordinate == here.*lineCoordinate;
    };

    if (step.direction == Direction::Right || step.direction == Direction::Down) {
      // Forwards from the first vertex at this place: nearest first, list order among equals.
      while (position > 0 && samePlace(position - 1)) --position;
      for (; position < line.size() && onLine(position); ++position) {
        if (Admissible(line[position], current, step)) return line[position];
      }
      return std::nullopt;
    }
    // Backwards from the last vertex at this place; among the nearest, list order runs the other way, so
    // the last admissible one met at the nearest place wins.
    while (position + 1 < line.size() && samePlace(position + 1)) ++position;
    std::optional<std::size_t> found;
    for (std::size_t at = position + 1; at-- > 0 && onLine(at);) {
      const std::size_t candidate = line[at];
      if (found && vertices_[candidate].point.*along != vertices_[*found].point.*along) break;
      if (Admissible(candidate, current, step)) found = candidate;
    }
    return found;
  }

  const std::vector<Vertex>& vertices_;
  const std::vector<std::size_t> byRow_;
  const std::vector<std::size_t> byColumn_;
  const std::vector<std::size_t> rowPosition_;
  const std::vector<std::size_t> columnPosition_;
  std::vector<bool> visited_;
  std::size_t start_ = 0;
};

// Whether a vertex between two neighbours lies at most 1/√2 from the line through them, decided exactly:
// with c the cross product of the neighbours seen from the vertex and I their distance, the distance is
// |c| / I, or I itself when the three points are collinear (and 0 when the neighbours coincide).
bool Flat(TPoint previous, TPoint vertex, TPoint next) {
  const WideInt ax = std::int64_t{previous.x} - vertex.x;
  const WideInt ay = std::int64_t{previous.y} - vertex.y;
  const WideInt bx = std::int64_t{next.x} - vertex.x;
  const WideInt by = std::int64_t{next.y} - vertex.y;
  const WideInt spanX = bx - ax;
  const WideInt spanY = by - ay;
  const WideInt spanSquared = spanX * spanX + spanY * spanY;  // below 2^66
  if (spanSquared == 0) return true;
  const WideInt cross = ax * by - ay * bx;
  if (cross == 0) return false;  // I >= 1
  // |c| / I <= 1/√2  <=>  2c² <= I². A cross product this large is far beyond any span.
  const WideInt magnitude = cross < 0 ? -cross : cross;
  if (magnitude >= (WideInt{1} << 40)) return false;
  return 2 * magnitude * magnitude <= spanSquared;
}

// Removes stair steps from one polygon in place, returning its new vertex count. A pass runs while the
// polygon has more than 4 vertices and the previous pass removed one: every remaining vertex is examined in
// order against its neighbours as they stood when the pass began, and goes when it is flat. A pass that would
// leave fewer than 3 vertices (a shape made only of one-pixel steps, such as a plus sign of five pixels) is
// not applied, so the polygon keeps its area. A vertex whose neighbours did not change since the last pass
// would be judged as before and kept, so after the first pass only the neighbours of removed vertices are
// examined: the outcome is that of full passes at a cost close to linear.
std::size_t RemoveStairSteps(TPoint* polygon, std::size_t count) {
  if (count <= 4) return count;
  std::vector<std::size_t> previous(count);
  std::vector<std::size_t> next(count);
  for (std::size_t i = 0; i < count; ++i) {
    previous[i] = (i + count - 1) % count;
    next[i] = (i + 1) % count;
  }
  std::vector<bool> removed(count, false);
  std::vector<std::size_t> examine(count);
  for (std::size_t i = 0; i < count; ++i) examine[i] = i;
  std::size_t remaining = count;
  std::vector<std::size_t> removedThisPass;
  while (remaining > 4 && !examine.empty()) {
    removedThisPass.clear();
    for (const std::size_t vertex : examine) {
      if (Flat(polygon[previous[vertex]], polygon[vertex], polygon[next[vertex]])) removedThisPass.push_back(vertex);
    }
    if (remaining - removedThisPass.size() < 3) break;
    remaining -= removedThisPass.size();
    // Unlink this pass's removals; their surviving neighbours are examined in the next pass.
    for (const std::size_t vertex : removedThisPass) removed[vertex] = true;
    examine.clear();
    for (const std::size_t vertex : removedThisPass) {
      next[previous[vertex]] = next[vertex];
      previous[next[vertex]] = previous[vertex];
    }
    for (const std::size_t vertex : removedThisPass) {
      for (const std::size_t neighbour : {previous[vertex], next[vertex]}) {
        if (!removed[neighbour]) examine.push_back(neighbour);
      }
    }
    std::sort(examine.begin(), examine.end());
    examine.erase(std::unique(examine.begin(), examine.end()), examine.end());
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!removed[i]) polygon[kept++] = polygon[i];
  }
  return kept;
}

struct Bounds {
  std::int32_t left, top, right, bottom;  // inclusive
  bool Holds(TPoint point) const { return left <= point.x && point.x <= right && top <= point.y && point.y <= bottom; }
};

// Whether polygon inner lies strictly inside polygon outer, judged at inner's first vertex, or at the first
// of its following vertices and edge midpoints that does not lie on outer's boundary. Outlines traced from a
// region touch only at corner points, and a hole that touches the outer boundary at its first vertex is
// still inside the outer polygon everywhere else.
bool Encloses(std::span<const TPoint> outer, std::span<const TPoint> inner) {
  using outline_internal::Doubled;
  using outline_internal::HalfPoint;
  const std::size_t n = inner.size();
  for (std::size_t i = 0; i < 2 * n; ++i) {
    const TPoint vertex = inner[i / 2];
    HalfPoint probe = Doubled(vertex);
    if (i % 2 == 1) {
      const TPoint following = inner[(i / 2 + 1) % n];
      probe = {std::int64_t{vertex.x} + following.x, std::int64_t{vertex.y} + following.y};
    }
    if (!outline_internal::OnBoundary(outer, probe)) return outline_internal::StrictlyInside(outer, probe);
  }
  return false;
}

// The polygons whose bounds hold a point, found through a grid of about as many cells as there are polygons,
// each cell listing the polygons whose bounds overlap it. Separate islands then cost a few tests each instead
// of a test against every other polygon.
class BoundsGrid {
 public:
  explicit BoundsGrid(const std::vector<Bounds>& bounds) : bounds_(bounds) {
    if (bounds.empty()) return;
    std::int64_t left = bounds[0].left, top = bounds[0].top, right = bounds[0].right, bottom = bounds[0].bottom;
    for (const Bounds& box : bounds) {
      left = std::min<std::int64_t>(left, box.left);
      top = std::min<std::int64_t>(top, box.top);
      right = std::max<std::int64_t>(right, box.right);
      bottom = std::max<std::int64_t>(bottom, box.bottom);
    }
    side_ = 1;
    while (side_ * side_ < static_cast<std::int64_t>(bounds.size())) ++side_;
    left_ = left;
    top_ = top;
    cellWidth_ = (right - left) / side_ + 1;
    cellHeight_ = (bottom - top) / side_ + 1;
    // Counted first, then filled: one array of entries, each cell a slice of it.
    firsts_.assign(static_cast<std::size_t>(side_ * side_ + 1), 0);
    ForEachCell([&](std::size_t cell, std::size_t) { ++firsts_[cell + 1]; });
    for (std::size_t cell = 1; cell < firsts_.size(); ++cell) firsts_[cell] += firsts_[cell - 1];
    entries_.resize(firsts_.back());
    std::vector<std::size_t> filled(firsts_.begin(), firsts_.end() - 1);
    ForEachCell([&](std::size_t cell, std::size_t polygon) { entries_[filled[cell]++] = polygon; });
  }

  // Calls visit(polygon) for every polygon whose bounds hold point.
  template <typename Visit>
  void ForEachHolding(TPoint point, Visit visit) const {
    const std::int64_t column = Column(point.x);
    const std::int64_t row = Row(point.y);
    if (bounds_.empty() || column < 0 || column >= side_ || row < 0 || row >= side_) return;
    const std::size_t cell = static_cast<std::size_t>(row * side_ + column);
    for (std::size_t at = firsts_[cell]; at < firsts_[cell + 1]; ++at) {
      if (bounds_[entries_[at]].Holds(point)) visit(entries_[at]);
    }
  }

 private:
  std::int64_t Column(std::int64_t x) const { return (x - left_) / cellWidth_ - (x < left_ ? 1 : 0); }
  std::int64_t Row(std::int64_t y) const { return (y - top_) / cellHeight_ - (y < top_ ? 1 : 0); }

  template <typename Visit>
  void ForEachCell(Visit visit) const {
    for (std::size_t polygon = 0; polygon < bounds_.size(); ++polygon) {
      const Bounds& box = bounds_[polygon];
      if (box.left > box.right) continue;
      for (std::int64_t row = Row(box.top); row <= Row(box.bottom); ++row) {
        for (std::int64_t column = Column(box.left); column <= Column(box.right); ++column) {
          visit(static_cast<std::size_t>(row * side_ + column), polygon);
        }
      }
    }
  }

  const std::vector<Bounds>& bounds_;
  std::int64_t side_ = 0;
  std::int64_t left_ = 0;
  std::int64_t top_ = 0;
  std::int64_t cellWidth_ = 1;
  std::int64_t cellHeight_ = 1;
  std::vector<std::size_t> firsts_;
  std::vector<std::size_t> entries_;
};

Tintegers Levels(const Tpoints& points, const Tintegers& counts) {
  std::vector<std::span<const TPoint>> polygons;
  std::vector<Bounds> bounds;
  std::size_t begin = 0;
  for (const std::int32_t count : counts) {
    const std::span<const TPoint> polygon(points.data() + begin, static_cast<std::size_t>(count));
    begin += static_cast<std::size_t>(count);
    polygons.push_back(polygon);
    Bounds box{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
               std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()};
    for (const TPoint vertex : polygon) {
      box = {std::min(box.left, vertex.x), std::min(box.top, vertex.y), std::max(box.right, vertex.x),
             std::max(box.bottom, vertex.y)};
    }
    bounds.push_back(box);
  }
  // A polygon whose bounds do not hold another's first vertex has that vertex strictly outside it.
  const BoundsGrid grid(bounds);
  Tintegers levels(polygons.size(), 0);
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    if (polygons[i].empty()) continue;
    grid.ForEachHolding(polygons[i][0], [&](std::size_t j) {
      if (j != i && Encloses(polygons[j], polygons[i])) ++levels[i];
    });
  }
  return levels;
}

}  // namespace

void RectanglesToOutline(std::span<const RegionRectangle> rectangles, Tpoints& points, Tintegers& counts,
                         Tintegers& levels) {
  if (rectangles.empty()) return;
  const std::vector<Vertex> vertices = ClassifyCorners(rectangles);
  Tpoints traced;
  Tintegers tracedCounts;
  traced.reserve(vertices.size());
  ContourTracer(vertices).Trace(traced, tracedCounts);

  std::size_t read = 0;
  std::size_t write = 0;
  for (std::int32_t& count : tracedCounts) {
    if (write != read) {
      std::copy(traced.begin() + static_cast<std::ptrdiff_t>(read),
                traced.begin() + static_cast<std::ptrdiff_t>(read + static_cast<std::size_t>(count)),
                traced.begin() + static_cast<std::ptrdiff_t>(write));
    }
    read += static_cast<std::size_t>(count);
    count = static_cast<std::int32_t>(RemoveStairSteps(traced.data() + write, static_cast<std::size_t>(count)));
    write += static_cast<std::size_t>(count);
  }
  traced.resize(write);

  levels = Levels(traced, tracedCounts);
  points = std::move(traced);
  counts = std::move(tracedCounts);
}

}  // namespace kestrova
