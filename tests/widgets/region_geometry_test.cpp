// Regions to outlines and back over QRegion: round trips of random pixel shapes, the order in which levels
// combine, and outlines far outside any window.
#include "widgets/region_geometry.h"

#include <gtest/gtest.h>

#include <QPolygon>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "geometry/support/drawn_shape.h"

namespace kestrova {
namespace {

using testing::BandedRectangles;
using testing::Polygons;

QRegion RegionOf(const std::vector<RegionRectangle>& rectangles) {
  QRegion region;
  for (const RegionRectangle& r : rectangles) region += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  return region;
}

std::vector<RegionRectangle> RectanglesOf(const QRegion& region) {
  std::vector<RegionRectangle> rectangles;
  for (const QRect& r : region) rectangles.push_back({r.left(), r.top(), r.right() + 1, r.bottom() + 1});
  return rectangles;
}

struct Outline {
  Tpoints points;
  Tintegers counts;
  Tintegers levels;
};

Outline OutlineOf(const QRegion& region) {
  Outline outline;
  RegionToOutline(region, outline.points, outline.counts, outline.levels);
  return outline;
}

TEST(RegionToOutline, LeavesTheOutputsAloneForAnEmptyRegion) {
  Tpoints points{{1, 2}};
  Tintegers counts{1};
  Tintegers levels{0};
  RegionToOutline(QRegion(), points, counts, levels);
  EXPECT_EQ(points, (Tpoints{{1, 2}}));
  EXPECT_EQ(counts, Tintegers{1});
  EXPECT_EQ(levels, Tintegers{0});
}

// Pixel shapes seen as a grid: filled pixels joined across corners, empty ones only across edges (the way
// the outline joins them), counted as components.
class PixelGrid {
 public:
  PixelGrid(const QRegion& region) : bounds_(region.boundingRect().adjusted(-1, -1, 1, 1)) {
    for (int y = bounds_.top(); y <= bounds_.bottom(); ++y) {
      for (int x = bounds_.left(); x <= bounds_.right(); ++x) filled_.push_back(region.contains(QPoint(x, y)));
    }
  }

  int FilledComponents() const { return Components(true, true).size(); }
  // Empty components apart from the one around the shape.
  int Holes() const { return static_cast<int>(Components(false, false).size()) - 1; }

  bool Filled(int x, int y) const { return bounds_.contains(x, y) && filled_[Index(x, y)]; }

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>((y - bounds_.top()) * bounds_.width() + (x - bounds_.left()));
  }

  std::vector<int> Components(bool state, bool acrossCorners) const {
    std::vector<int> label(filled_.size(), -1);
    std::vector<int> sizes;
    for (int y = bounds_.top(); y <= bounds_.bottom(); ++y) {
      for (int x = bounds_.left(); x <= bounds_.right(); ++x) {
        if (filled_[Index(x, y)] != state || label[Index(x, y)] >= 0) continue;
        const int component = static_cast<int>(sizes.size());
        sizes.push_back(0);
        std::vector<QPoint> pending{{x, y}};
        label[Index(x, y)] = component;
        while (!pending.empty()) {
          const QPoint at = pending.back();
          pending.pop_back();
          ++sizes.back();
          for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
              if ((dx == 0 && dy == 0) || (!acrossCorners && dx != 0 && dy != 0)) continue;
              const QPoint next(at.x() + dx, at.y() + dy);
              if (!bounds_.contains(next) || filled_[Index(next.x(), next.y())] != state) continue;
              if (label[Index(next.x(), next.y())] >= 0) continue;
              label[Index(next.x(), next.y())] = component;
              pending.push_back(next);
            }
          }
        }
      }
    }
    return sizes;
  }

  QRect bounds_;
  std::vector<bool> filled_;
};

// Shapes whose every feature is at least 2 pixels wide (all coordinates even), so that no stair step is
// removed: the outline gives the region back exactly, its vertices lie on the region's boundary, and there is
// one polygon of even level per filled component and one of odd level per hole, holes touching the outer
// boundary at a corner included.
TEST(RegionToOutline, RoundTripsRandomShapes) {
  std::mt19937 random(777);
  const auto randomRectangles = [&] {
    QRegion region;
    const int count = 1 + static_cast<int>(random() % 10);
    for (int i = 0; i < count; ++i) {
      const int left = 2 * static_cast<int>(random() % 15) - 10;
      const int top = 2 * static_cast<int>(random() % 15) - 10;
      region += QRect(left, top, 2 + 2 * static_cast<int>(random() % 8), 2 + 2 * static_cast<int>(random() % 8));
    }
    return region;
  };
  const auto randomCells = [&] {
    std::vector<std::string> rows(2 + random() % 9, std::string(2 + random() % 9, '.'));
    const unsigned density = 40 + random() % 40;
    for (std::string& row : rows) {
      for (char& cell : row) cell = random() % 100 < density ? '#' : '.';
    }
    return RegionOf(BandedRectangles(rows, 2, 6, -4));
  };
  int holes = 0;
  for (int round = 0; round < 400; ++round) {
    const QRegion region = round % 2 == 0 ? randomRectangles() : randomCells();
    if (region.isEmpty()) continue;
    SCOPED_TRACE(::testing::PrintToString(RectanglesOf(region)));
    const Outline outline = OutlineOf(region);
    ASSERT_EQ(OutlineToRegion(outline.points, outline.counts, outline.levels), region);

    const PixelGrid grid(region);
    for (const TPoint vertex : outline.points) {
      const int filledAround = grid.Filled(vertex.x - 1, vertex.y - 1) + grid.Filled(vertex.x, vertex.y - 1) +
                               grid.Filled(vertex.x - 1, vertex.y) + grid.Filled(vertex.x, vertex.y);
      ASSERT_TRUE(filledAround > 0 && filledAround < 4) << "vertex " << vertex << " is not on the boundary";
    }
    int even = 0;
    int odd = 0;
    for (const std::int32_t level : outline.levels) (level % 2 == 0 ? even : odd) += 1;
    EXPECT_EQ(even, grid.FilledComponents());
    EXPECT_EQ(odd, grid.Holes());
    holes += odd;
  }
  EXPECT_GT(holes, 50) << "the random shapes should hold holes";
}

TEST(RegionToOutline, RoundTripsAHoleTouchingTheOuterBoundaryAtItsFirstVertex) {
  const QRegion region = RegionOf(BandedRectangles({".###", "#.##", "####"}, 2));
  const Outline outline = OutlineOf(region);
  ASSERT_EQ(outline.levels, (Tintegers{0, 1}));
  EXPECT_EQ(OutlineToRegion(outline.points, outline.counts, outline.levels), region);
}

const Tpoints kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const Tpoints kInnerSquare{{3, 3}, {6, 3}, {6, 6}, {3, 6}};
const QRegion kRing = QRegion(0, 0, 10, 10).subtracted(QRegion(3, 3, 3, 3));

TEST(OutlineToRegion, CombinesPolygonsByLevelThenInOrder) {
  const auto join = [](const Tpoints& a, const Tpoints& b) {
    Tpoints joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
  };
  struct Case {
    const char* name;
    Tpoints points;
    Tintegers counts;
    Tintegers levels;
    QRegion expected;
  };
  const Case cases[] = {
      {"no polygon", {}, {}, {}, QRegion()},
      {"outer, then hole", join(kSquare, kInnerSquare), {4, 4}, {0, 1}, kRing},
      {"hole listed first is still cut out of the outer", join(kInnerSquare, kSquare), {4, 4}, {1, 0}, kRing},
      {"the first polygon met is taken whatever its level", kInnerSquare, {4}, {1}, QRegion(3, 3, 3, 3)},
      {"after it, polygons of the same odd level are cut out", join(kSquare, kInnerSquare), {4, 4}, {1, 1}, kRing},
      {"a hole of the highest possible level",
       join(kSquare, kInnerSquare),
       {4, 4},
       {0, std::numeric_limits<std::int32_t>::max()},
       kRing},
      {"negative levels are left out", join(kSquare, kInnerSquare), {4, 4}, {-1, 0}, QRegion(3, 3, 3, 3)},
      {"a polygon of two points is empty", Tpoints{{0, 0}, {10, 10}}, {2}, {0}, QRegion()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OutlineToRegion(c.points, c.counts, c.levels), c.expected);
  }
}

TEST(OutlineToRegion, RejectsMalformedOutlines) {
  EXPECT_THROW(OutlineToRegion(kSquare, {5}, {0}), std::invalid_argument);
  EXPECT_THROW(OutlineToRegion(kSquare, {2}, {0}), std::invalid_argument);
  EXPECT_THROW(OutlineToRegion(kSquare, {6, -2}, {0, 0}), std::invalid_argument);
  EXPECT_THROW(OutlineToRegion(kSquare, {4}, {}), std::invalid_argument);
}

// Outlines anywhere in the 32-bit range are cut to the square of +-16384 and come back at once.
TEST(OutlineToRegion, ClipsOutlinesFarOutsideAnyWindow) {
  constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
  constexpr int limit = 16384;
  const QRegion box(-limit, -limit, 2 * limit, 2 * limit);

  const Tpoints everything{{lowest, lowest}, {highest, lowest}, {highest, highest}, {lowest, highest}};
  EXPECT_EQ(OutlineToRegion(everything, {4}, {0}), box);

  // A triangle of huge extent whose only edge through the square cuts its bottom-right corner along
  // x + y = 2 * limit - 100.
  constexpr std::int32_t diagonal = 2 * limit - 100;
  const Tpoints triangle{{lowest, lowest}, {highest, diagonal - highest}, {diagonal - highest, highest}};
  const QRegion cut = OutlineToRegion(triangle, {3}, {0});
  EXPECT_EQ(cut.boundingRect(), box.boundingRect());
  EXPECT_TRUE(cut.contains(QPoint(0, 0)));
  EXPECT_TRUE(cut.contains(QPoint(limit - 1, limit - 120)));
  EXPECT_FALSE(cut.contains(QPoint(limit - 1, limit - 80)));
  EXPECT_FALSE(cut.contains(QPoint(limit - 1, limit - 1)));
  // The part of the square away from the cut is whole.
  EXPECT_EQ(cut.intersected(QRegion(-limit, -limit, limit, 2 * limit)), QRegion(-limit, -limit, limit, 2 * limit));
}

// Several polygons filled together under the even-odd rule: overlaps are left out, and polygons far outside
// any window are clipped like those of OutlineToRegion, to the square or to the caller's area.
TEST(PolyPolygonRegion, OverlapsAreLeftOutAndFarPolygonsAreClipped) {
  constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
  constexpr int limit = 16384;
  //   +-----+
  //   |  +--+--+
  //   |  |xx|  |      the overlap (xx) belongs to neither
  //   +--+--+  |
  //      +-----+
  const Tpoints squares{{0, 0}, {6, 0}, {6, 6}, {0, 6}, {3, 3}, {9, 3}, {9, 9}, {3, 9}};
  EXPECT_EQ(PolyPolygonRegion(squares, {4, 4}), QRegion(0, 0, 6, 6).xored(QRegion(3, 3, 6, 6)));
  EXPECT_EQ(PolyPolygonRegion({}, {}), QRegion());
  // A quadrilateral reaching to the end of the coordinate range, beside a small one.
  const Tpoints far{{0, 0}, {highest, 0}, {highest, 10}, {0, 10}, {0, 20}, {5, 20}, {5, 25}, {0, 25}};
  EXPECT_EQ(PolyPolygonRegion(far, {4, 4}), QRegion(0, 0, limit, 10) + QRegion(0, 20, 5, 5));
  // A smaller area of the caller's.
  EXPECT_EQ(PolyPolygonRegion(far, {4, 4}, ClipArea{0, 0, 100, 22}), QRegion(0, 0, 100, 10) + QRegion(0, 20, 5, 2));
  EXPECT_EQ(OutlineToRegion(far, {4, 4}, {0, 0}, ClipArea{-5, 2, 7, 30}), QRegion(0, 2, 7, 8) + QRegion(0, 20, 5, 5));
  EXPECT_THROW(PolyPolygonRegion(squares, {4, 5}), std::invalid_argument);
  EXPECT_THROW(PolyPolygonRegion(squares, {-4, 12}), std::invalid_argument);
}

}  // namespace
}  // namespace kestrova
