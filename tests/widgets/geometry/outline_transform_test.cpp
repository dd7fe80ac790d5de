// Rotation, inset and bevel faces of small drawn outlines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "support/drawn_shape.h"
#include "widgets/geometry/outline_geometry.h"

namespace kestrova {
namespace {

using testing::Polygons;

TEST(RotatePoints, TurnsCounterClockwiseOnTheScreen) {
  struct Case {
    int angle;
    Tpoints points;
    Tpoints expected;
  };
  const Tpoints assorted{{0, 0}, {1, 0}, {0, 1}, {-7, 3}, {250, -999}, {0, -5}, {-40000, 40000}};
  const Case cases[] = {
      {0, assorted, assorted},
      {3600, assorted, assorted},
      {900, {{1, 0}, {0, 1}, {0, 0}, {-7, 3}}, {{0, -1}, {1, 0}, {0, 0}, {3, 7}}},
      {-900, {{1, 0}, {0, 1}}, {{0, 1}, {-1, 0}}},
      {1800, {{3, 4}, {0, -5}, {-40000, 40000}}, {{-3, -4}, {0, 5}, {40000, -40000}}},
      {450, {{10, 0}, {0, 10}}, {{7, -7}, {7, 7}}},
      {300, {{1000, 0}}, {{866, -500}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    Tpoints points = c.points;
    RotatePoints(points, c.angle);
    EXPECT_EQ(points, c.expected);
  }
}

TEST(RotatePoints, HoldsResultsWithinTheCoordinateRange) {
  constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
  Tpoints points{{highest, highest}, {lowest, lowest}, {lowest, 0}};
  RotatePoints(points, 450);
  // (max, max), below and to the right, turned by 45 degrees lies straight to the right, 2^31 * sqrt(2) away:
  // beyond the range. (min, min) ends as far to the left.
  EXPECT_EQ(points[0], (TPoint{highest, 0}));
  EXPECT_EQ(points[1], (TPoint{lowest, 0}));
  EXPECT_EQ(points[2], (TPoint{-1518500250, 1518500250}));
}

TEST(RotatePointsAbout, TurnsAboutTheCentre) {
  const Tpoints assorted{{0, 0}, {1, 0}, {40, 12}, {-7, 3}, {250, -999}};
  for (const int angle : {0, 1, 450, 900, 1234, 1800, -2700}) {
    SCOPED_TRACE(angle);
    Tpoints aboutOrigin = assorted;
    RotatePointsAbout(aboutOrigin, 0, 0, angle);
    Tpoints plain = assorted;
    RotatePoints(plain, angle);
    EXPECT_EQ(aboutOrigin, plain);

    // The centre stays where it is, within the one pixel that two roundings may cost.
    Tpoints centre{{30, 12}};
    RotatePointsAbout(centre, 30, 12, angle);
    EXPECT_LE(std::abs(centre[0].x - 30), 1);
    EXPECT_LE(std::abs(centre[0].y - 12), 1);
  }
  Tpoints point{{40, 12}};
  RotatePointsAbout(point, 30, 12, 900);
  EXPECT_EQ(point, (Tpoints{{30, 2}}));
}

// A 100 x 100 square, clockwise on the screen:
//   (0,0)   +----+ (100,0)
//           |    |
//   (0,100) +----+ (100,100)
const Tpoints kSquare{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
const Tpoints kSquareCounterClockwise{{0, 0}, {0, 100}, {100, 100}, {100, 0}};
const Tpoints kHole{{40, 40}, {60, 40}, {60, 60}, {40, 60}};

TEST(InsetOutline, MovesVerticesIntoTheFilledArea) {
  struct Case {
    const char* name;
    Tpoints points;
    Tintegers counts;
    Tintegers levels;
    bool hole;
    bool outer;
    int distance;
    Tpoints expected;
  };
  const Case cases[] = {
      {"square: each corner 5 along both axes towards the centre",
       kSquare,
       {4},
       {0},
       true,
       true,
       5,
       {{5, 5}, {95, 5}, {95, 95}, {5, 95}}},
      {"the direction of travel does not matter",
       kSquareCounterClockwise,
       {4},
       {0},
       true,
       true,
       5,
       {{5, 5}, {5, 95}, {95, 95}, {95, 5}}},
      {"a hole moves outwards", kHole, {4}, {1}, true, true, 5, {{35, 35}, {65, 35}, {65, 65}, {35, 65}}},
      {"a negative distance moves outwards",
       kSquare,
       {4},
       {0},
       true,
       true,
       -3,
       {{-3, -3}, {103, -3}, {103, 103}, {-3, 103}}},
      {"outer false holds back the corners whose bisector points into the square",
       kSquare,
       {4},
       {0},
       true,
       false,
       5,
       {{0, 0}, {100, 0}, {95, 95}, {0, 100}}},
      {"repeated vertices look past each other and move together",
       {{0, 0}, {0, 0}, {100, 0}, {100, 100}, {0, 100}},
       {5},
       {0},
       true,
       true,
       5,
       {{5, 5}, {5, 5}, {95, 5}, {95, 95}, {5, 95}}},
      {"vertices that all coincide stay", {{3, 3}, {3, 3}, {3, 3}}, {3}, {0}, true, true, 5, {{3, 3}, {3, 3}, {3, 3}}},
      {"a strip thinner than twice the distance: crossing paths meet",
       {{0, 0}, {100, 0}, {100, 6}, {0, 6}},
       {4},
       {0},
       true,
       true,
       5,
       {{5, 5}, {95, 1}, {95, 1}, {5, 5}}},
      {"polygons of one and two vertices",
       {{1, 1}, {5, 5}, {9, 9}},
       {1, 2},
       {0, 0},
       true,
       true,
       5,
       {{1, 1}, {5, 5}, {9, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tpoints points = c.points;
    InsetOutline(points, c.counts, c.levels, c.hole, c.outer, c.distance);
    EXPECT_EQ(points, c.expected);
  }
}

// A spike: its tip's neighbours lie in the same direction, so it has no bisector and stays.
//   +----+  +----+
//   |    |__|    |   the tip (50,-30) above, on a stalk up from (50,0)
TEST(InsetOutline, LeavesTheTipOfASpike) {
  Tpoints points{{0, 0}, {50, 0}, {50, -30}, {50, 0}, {100, 0}, {100, 100}, {0, 100}};
  InsetOutline(points, {7}, {0}, true, true, 5);
  EXPECT_EQ(points[2], (TPoint{50, -30}));
  EXPECT_EQ(points[0], (TPoint{5, 5}));
  EXPECT_EQ(points[5], (TPoint{95, 95}));
}

TEST(InsetOutline, OfARingKeepsTheBandInsideTheFilledArea) {
  Tpoints ring = kSquare;
  ring.insert(ring.end(), kHole.begin(), kHole.end());
  InsetOutline(ring, {4, 4}, {0, 1}, true, true, 5);
  EXPECT_EQ(Polygons(ring, {4, 4}),
            (std::vector<Tpoints>{{{5, 5}, {95, 5}, {95, 95}, {5, 95}}, {{35, 35}, {65, 35}, {65, 65}, {35, 65}}}));
}

TEST(BevelQuads, SortsTheFacesByTheWayTheyFace) {
  // The square and the hole of a ring with their insets by 5.
  Tpoints outer = kSquare;
  outer.insert(outer.end(), kHole.begin(), kHole.end());
  const Tpoints inner{{5, 5}, {95, 5}, {95, 95}, {5, 95}, {35, 35}, {65, 35}, {65, 65}, {35, 65}};
  const BevelFaces faces = BevelQuads(outer, inner, {4, 4}, {0, 1});

  // Outer boundary: right and bottom faces are lower-right, top and left upper-left. Around the hole the
  // faces above and left of it face down and right: lower-right.
  const std::vector<Tpoints> lowerRight{
      {{100, 0}, {95, 5}, {95, 95}, {100, 100}},  // right
      {{100, 100}, {95, 95}, {5, 95}, {0, 100}},  // bottom
      {{40, 40}, {35, 35}, {65, 35}, {60, 40}},   // above the hole
      {{40, 60}, {35, 65}, {35, 35}, {40, 40}},   // left of the hole
  };
  const std::vector<Tpoints> upperLeft{
      {{0, 0}, {5, 5}, {95, 5}, {100, 0}},       // top
      {{0, 100}, {5, 95}, {5, 5}, {0, 0}},       // left
      {{60, 40}, {65, 35}, {65, 65}, {60, 60}},  // right of the hole
      {{60, 60}, {65, 65}, {35, 65}, {40, 60}},  // below the hole
  };
  EXPECT_EQ(Polygons(faces.lowerRightFaces.points, faces.lowerRightFaces.counts), lowerRight);
  EXPECT_EQ(faces.lowerRightFaces.counts, (Tintegers{4, 4, 4, 4}));
  EXPECT_EQ(faces.lowerRightFaces.quadrilateralCount, 4);
  EXPECT_EQ(Polygons(faces.upperLeftFaces.points, faces.upperLeftFaces.counts), upperLeft);
  EXPECT_EQ(faces.upperLeftFaces.quadrilateralCount, 4);
}

TEST(BevelQuads, PutsTheTiesOfAnOuterBoundaryWithTheLowerRightFaces) {
  // A diamond's edges run along the diagonals: dy = dx on the upper-right and lower-left edges, a tie that
  // goes to the lower-right faces, like the lower-right edge; only the upper-left edge is upper-left.
  const Tpoints diamond{{10, 0}, {20, 10}, {10, 20}, {0, 10}};
  const Tpoints centre{{10, 10}, {10, 10}, {10, 10}, {10, 10}};
  const BevelFaces faces = BevelQuads(diamond, centre, {4}, {0});
  EXPECT_EQ(Polygons(faces.lowerRightFaces.points, faces.lowerRightFaces.counts),
            (std::vector<Tpoints>{{{10, 0}, {10, 10}, {10, 10}, {20, 10}},
                                  {{20, 10}, {10, 10}, {10, 10}, {10, 20}},
                                  {{10, 20}, {10, 10}, {10, 10}, {0, 10}}}));
  EXPECT_EQ(Polygons(faces.upperLeftFaces.points, faces.upperLeftFaces.counts),
            (std::vector<Tpoints>{{{0, 10}, {10, 10}, {10, 10}, {10, 0}}}));
}

TEST(BevelQuads, RejectsInnerPointsThatDoNotMatch) {
  EXPECT_THROW(BevelQuads(kSquare, Tpoints(3), {4}, {0}), std::invalid_argument);
  EXPECT_THROW(BevelQuads(kSquare, kSquare, {5}, {0}), std::invalid_argument);
}

}  // namespace
}  // namespace kestrova
