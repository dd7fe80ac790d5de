// Outlines traced from drawn pixel shapes: vertices, order, stair steps and levels, and agreement with the
// literal, quadratic tracing on random shapes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/drawn_shape.h"
#include "support/literal_tracing.h"
#include "widgets/geometry/outline_geometry.h"

namespace kestrova {
namespace {

using testing::BandedRectangles;
using testing::Polygons;

// One drawn shape and what it must trace to: each row is a pixel row with '#' set, scale enlarges
// each pixel to a scale-by-scale square (scale 2 turns a 7-pixel row into 14 units), and levels
// gives each polygon's nesting depth.
struct DrawnCase {
  const char* name;
  std::vector<std::string> rows;
  int scale;
  std::vector<Tpoints> polygons;
  Tintegers levels;
};

TEST(RectanglesToOutline, TracesDrawnShapes) {
  // Every expected polygon, hole or outer, starts at its top-left vertex and runs right along its
  // top edge, clockwise on a y-down screen; the outer boundary is level 0, a hole in it level 1,
  // and an island in that hole level 2.
  const DrawnCase cases[] = {
      {"single rectangle: clockwise from the top-left", {"###", "###"}, 1, {{{0, 0}, {3, 0}, {3, 2}, {0, 2}}}, {0}},
      {"L shape: the meeting of the left edges is no vertex",
       {"##....", "##....", "######", "######"},
       1,
       {{{0, 0}, {2, 0}, {2, 2}, {6, 2}, {6, 4}, {0, 4}}},
       {0}},
      {"ring: the hole is a second polygon at level 1",
       {"######", "######", "##..##", "##..##", "######", "######"},
       1,
       {{{0, 0}, {6, 0}, {6, 6}, {0, 6}}, {{2, 2}, {4, 2}, {4, 4}, {2, 4}}},
       {0, 1}},
      {"corner contact: one polygon through the touching point twice",
       {"##..", "##..", "..##", "..##"},
       1,
       {{{0, 0}, {2, 0}, {2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}, {0, 2}}},
       {0}},
      {"one-pixel staircase: every step vertex goes",
       {"#...", "##..", "###.", "####"},
       1,
       {{{0, 0}, {4, 4}, {0, 4}}},
       {0}},
      {"steps two pixels wide stay",
       {"##....", "####..", "######"},
       1,
       {{{0, 0}, {2, 0}, {2, 1}, {4, 1}, {4, 2}, {6, 2}, {6, 3}, {0, 3}}},
       {0}},
      {"single pixel: four vertices are never simplified", {"#"}, 1, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, {0}},
      {"plus sign: a pass that would remove every vertex is not applied",
       {".#.", "###", ".#."},
       1,
       {{{1, 0}, {2, 0}, {2, 1}, {3, 1}, {3, 2}, {2, 2}, {2, 3}, {1, 3}, {1, 2}, {0, 2}, {0, 1}, {1, 1}}},
       {0}},
      {"island in a hole: levels 0, 1, 2",
       {"#######", "#.....#", "#.###.#", "#.###.#", "#.###.#", "#.....#", "#######"},
       2,
       {{{0, 0}, {14, 0}, {14, 14}, {0, 14}},
        {{2, 2}, {12, 2}, {12, 12}, {2, 12}},
        {{4, 4}, {10, 4}, {10, 10}, {4, 10}}},
       {0, 1, 2}},
      {"hole touching the outer boundary at its first vertex is still a hole",
       {".###", "#.##", "####"},
       2,
       {{{2, 0}, {8, 0}, {8, 6}, {0, 6}, {0, 2}, {2, 2}}, {{2, 2}, {4, 2}, {4, 4}, {2, 4}}},
       {0, 1}},
      {"hole touching the outer boundary at its top-right vertex",
       {"###.", "##.#", "####"},
       2,
       {{{0, 0}, {6, 0}, {6, 2}, {8, 2}, {8, 6}, {0, 6}}, {{6, 2}, {6, 4}, {4, 4}, {4, 2}}},
       {0, 1}},
      {"holes touching at a corner stay two holes",
       {"#####", "#.###", "##.##", "#####"},
       2,
       {{{0, 0}, {10, 0}, {10, 8}, {0, 8}}, {{2, 2}, {4, 2}, {4, 4}, {2, 4}}, {{4, 4}, {6, 4}, {6, 6}, {4, 6}}},
       {0, 1, 1}},
      {"island touching its hole at a corner: the hole's polygon runs around it",
       {"#######", "#.....#", "#.###.#", "#.###.#", "#.###.#", "#....##", "#######"},
       2,
       {{{0, 0}, {14, 0}, {14, 14}, {0, 14}},
        {{2, 2}, {12, 2}, {12, 10}, {10, 10}, {10, 4}, {4, 4}, {4, 10}, {10, 10}, {10, 12}, {2, 12}}},
       {0, 1}},
  };
  for (const DrawnCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tpoints points;
    Tintegers counts;
    Tintegers levels;
    // RectanglesToOutline returns all polygons in one flat point array with a vertex count for
    // each; Polygons splits that array by the counts so each polygon can be compared whole.
    RectanglesToOutline(BandedRectangles(c.rows, c.scale), points, counts, levels);
    EXPECT_EQ(Polygons(points, counts), c.polygons);
    EXPECT_EQ(levels, c.levels);
  }
}

TEST(RectanglesToOutline, LeavesTheOutputsAloneWithoutRectangles) {
  Tpoints points{{7, 7}};
  Tintegers counts{1};
  Tintegers levels{3};
  // Given no rectangles, the routine writes nothing and clears nothing, so a caller that reuses
  // its arrays must empty them itself.
  RectanglesToOutline({}, points, counts, levels);
  EXPECT_EQ(points, (Tpoints{{7, 7}}));
  EXPECT_EQ(counts, Tintegers{1});
  EXPECT_EQ(levels, Tintegers{3});
}

// Far from the origin, at both ends of the 32-bit range, a shape traces as it does at the origin, moved.
TEST(RectanglesToOutline, TracesTheSameShapeAnywhereInTheCoordinateRange) {
  // The shape holds a hole, an island in that hole with a hole of its own, and a corner contact on
  // row 5, so every kind of vertex and level is moved.
  const std::vector<std::string> shape{"#######", "#.....#", "#.###.#", "#.#.#.#", "#.###.#", "#....##", "#######"};
  Tpoints atOrigin;
  Tintegers originCounts;
  Tintegers originLevels;
  RectanglesToOutline(BandedRectangles(shape), atOrigin, originCounts, originLevels);
  constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
  // The shape is 7 pixels wide, so an offset of highest - 7 puts its right and bottom edges
  // exactly at the largest 32-bit value, and lowest puts its left and top at the smallest.
  for (const TPoint offset : {TPoint{lowest, lowest}, TPoint{highest - 7, highest - 7}, TPoint{lowest, highest - 7}}) {
    SCOPED_TRACE(::testing::Message() << "at " << offset);
    Tpoints points;
    Tintegers counts;
    Tintegers levels;
    RectanglesToOutline(BandedRectangles(shape, 1, offset.x, offset.y), points, counts, levels);
    Tpoints moved = atOrigin;
    // Origin coordinates lie between 0 and 7, so adding the offset stays within the 32-bit range
    // at either end.
    for (TPoint& point : moved) point = {point.x + offset.x, point.y + offset.y};
    EXPECT_EQ(points, moved);
    EXPECT_EQ(counts, originCounts);
    EXPECT_EQ(levels, originLevels);
  }
}

// Random drawings with one-pixel features exercise every corner code, T junctions, corner contacts and stair
// steps; random overlapping rectangles are what no region gives, and must still come out the same.
TEST(RectanglesToOutline, AgreesWithTheLiteralTracing) {
  // A fixed seed draws the same shapes on every run, so a failure can be reproduced.
  std::mt19937 random(20240610);
  // The fast result must match the literal tracing vertex for vertex, and its levels must match
  // those computed by LiteralLevels from the fast result's own polygons.
  const auto check = [](const std::vector<RegionRectangle>& rectangles) {
    Tpoints fastPoints;
    Tintegers fastCounts;
    Tintegers levels;
    RectanglesToOutline(rectangles, fastPoints, fastCounts, levels);
    Tpoints literalPoints;
    Tintegers literalCounts;
    testing::LiteralTracing(rectangles, literalPoints, literalCounts);
    ASSERT_EQ(fastCounts, literalCounts);
    ASSERT_EQ(fastPoints, literalPoints);
    ASSERT_EQ(levels, testing::LiteralLevels(fastPoints, fastCounts));
  };
  for (int round = 0; round < 300; ++round) {
    // Each drawing is 1 to 12 pixels on a side, with 30 to 79 percent of its pixels set.
    const int width = 1 + static_cast<int>(random() % 12);
    const int height = 1 + static_cast<int>(random() % 12);
    const unsigned density = 30 + random() % 50;
    std::vector<std::string> rows(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '.'));
    for (std::string& row : rows) {
      for (char& pixel : row) pixel = random() % 100 < density ? '#' : '.';
    }
    SCOPED_TRACE(::testing::PrintToString(rows));
    // An ASSERT inside the lambda only leaves the lambda, so this stops the test at the first
    // shape that disagrees.
    ASSERT_NO_FATAL_FAILURE(check(BandedRectangles(rows)));
  }
  for (int round = 0; round < 300; ++round) {
    // From 1 to 12 rectangles per round, which may overlap one another.
    std::vector<RegionRectangle> rectangles(1 + random() % 12);
    for (RegionRectangle& r : rectangles) {
      // Mostly proper rectangles, some empty or inside out.
      r.left = static_cast<std::int32_t>(random() % 10);
      r.top = static_cast<std::int32_t>(random() % 10);
      // The width ranges from -1 to 4: a random 0 gives right = left - 1, an inverted rectangle,
      // and 1 gives an empty one.
      r.right = r.left + static_cast<std::int32_t>(random() % 6) - 1;
      r.bottom = r.top + static_cast<std::int32_t>(random() % 6) - 1;
    }
    SCOPED_TRACE(::testing::PrintToString(rectangles));
    ASSERT_NO_FATAL_FAILURE(check(rectangles));
  }
}

}  // namespace
}  // namespace kestrova
