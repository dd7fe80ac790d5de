// The strict point test on rows through vertices and along edges, thinning, and the checks every outline
// routine makes of its arrays.
#include "widgets/geometry/outline_geometry.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/drawn_shape.h"

namespace kestrova {
namespace {

// A square, drawn on the grid of vertices:
//   (0,0) +---+ (4,0)
//         |   |
//   (0,4) +---+ (4,4)
const Tpoints kSquare{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
// The square with a notch cut into its bottom edge; the notch's tip (3,3) only touches row 3:
//   +------+
//   |  .   |     row 3: the tip at x = 3
//   |_/ \__|
const Tpoints kNotched{{0, 0}, {6, 0}, {6, 6}, {4, 6}, {3, 3}, {2, 6}, {0, 6}};
// A step: the boundary runs down x = 4, along row 2 and on down x = 6, passing through row 2.
//   +---+
//   |   +--+   row 2
//   +------+
const Tpoints kStep{{0, 0}, {4, 0}, {4, 2}, {6, 2}, {6, 6}, {0, 6}};
// A slot cut down from the top edge to row 3: the boundary turns back up on row 3.
//   +-+ +-+
//   | +-+ |   row 3
//   +-----+
const Tpoints kSlot{{0, 0}, {2, 0}, {2, 3}, {4, 3}, {4, 0}, {6, 0}, {6, 6}, {0, 6}};

TEST(PolygonStrictlyContains, CountsVerticesOnTheRowOnlyWhereTheBoundaryCrossesIt) {
  struct Case {
    const char* name;
    Tpoints polygon;
    TPoint point;
    bool inside;
  };
  const Case cases[] = {
      {"square: inside", kSquare, {2, 2}, true},
      {"square: on the left edge", kSquare, {0, 2}, false},
      {"square: on the top edge", kSquare, {2, 0}, false},
      {"square: at a corner", kSquare, {4, 4}, false},
      {"square: beside it", kSquare, {5, 2}, false},
      {"square: repeated vertices change nothing",
       {{0, 0}, {0, 0}, {4, 0}, {4, 4}, {4, 4}, {0, 4}, {0, 0}},
       {2, 2},
       true},
      {"notch: left of the tip that touches the row", kNotched, {1, 3}, true},
      {"notch: right of the tip", kNotched, {5, 3}, true},
      {"notch: on the tip", kNotched, {3, 3}, false},
      {"notch: inside the notch", kNotched, {3, 5}, false},
      {"step: left of the edge along the row", kStep, {2, 2}, true},
      {"step: on the edge along the row", kStep, {5, 2}, false},
      {"step: right of everything on the row", kStep, {7, 2}, false},
      {"step: above the step", kStep, {5, 1}, false},
      {"slot: left of its bottom", kSlot, {1, 3}, true},
      {"slot: right of its bottom", kSlot, {5, 3}, true},
      {"slot: inside the slot", kSlot, {3, 2}, false},
      {"slot, started on the row: left of its bottom",
       {{2, 3}, {4, 3}, {4, 0}, {6, 0}, {6, 6}, {0, 6}, {0, 0}, {2, 0}},
       {1, 3},
       true},
      {"triangle: on the slanted edge", {{0, 0}, {4, 4}, {0, 4}}, {2, 2}, false},
      {"triangle: just inside the slanted edge", {{0, 0}, {4, 4}, {0, 4}}, {1, 2}, true},
      {"two vertices", {{0, 0}, {4, 4}}, {2, 2}, false},
      {"no vertex", {}, {0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PolygonStrictlyContains(c.polygon, c.point), c.inside);
  }
}

TEST(ThinOutline, KeepsVerticesFartherThanTheMinimumFromTheLastKept) {
  // Polygon 0: vertices one apart along the top; polygon 1: a small triangle that thinning destroys.
  const Tpoints points{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 3}, {0, 3}, {10, 10}, {11, 10}, {10, 11}};
  struct Case {
    int minimum;
    Tpoints points;
    Tintegers counts;
    Tintegers levels;
  };
  const Case cases[] = {
      // Below 2 the minimum is 2: (1,0) and (2,0) are not farther than 2 from (0,0).
      {-5, {{0, 0}, {3, 0}, {3, 3}, {0, 3}}, {4}, {0}},
      {1, {{0, 0}, {3, 0}, {3, 3}, {0, 3}}, {4}, {0}},
      {2, {{0, 0}, {3, 0}, {3, 3}, {0, 3}}, {4}, {0}},
      // At 3 only (0,0) and (3,3) remain, and the polygon goes with its level.
      {3, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minimum);
    Tpoints thinned = points;
    Tintegers counts{6, 3};
    Tintegers levels{0, 2, 9};
    ThinOutline(thinned, counts, levels, c.minimum);
    EXPECT_EQ(thinned, c.points);
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(levels, c.levels);
  }
}

// Every routine that takes an outline refuses one whose arrays do not fit together, and changes nothing.
TEST(OutlineChecks, RejectMalformedOutlines) {
  using Routine = std::function<void(Tpoints&, Tintegers&, Tintegers&)>;
  const std::pair<const char*, Routine> routines[] = {
      {"ThinOutline", [](Tpoints& p, Tintegers& c, Tintegers& l) { ThinOutline(p, c, l, 2); }},
      {"InsetOutline", [](Tpoints& p, Tintegers& c, Tintegers& l) { InsetOutline(p, c, l, true, true, 2); }},
      {"BevelQuads", [](Tpoints& p, Tintegers& c, Tintegers& l) { BevelQuads(p, p, c, l); }},
  };
  struct Case {
    const char* name;
    Tintegers counts;
    Tintegers levels;
  };
  const Case cases[] = {
      {"counts beyond the points", {4, 4}, {0, 0}}, {"counts short of the points", {3}, {0}},
      {"no counts for the points", {}, {}},         {"a negative count", {8, -4}, {0, 0}},
      {"fewer levels than counts", {2, 2}, {0}},
  };
  for (const auto& [routineName, routine] : routines) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(routineName) + ": " + c.name);
      Tpoints points = kSquare;
      Tintegers counts = c.counts;
      Tintegers levels = c.levels;
      EXPECT_THROW(routine(points, counts, levels), std::invalid_argument);
      EXPECT_EQ(points, kSquare);
      EXPECT_EQ(counts, c.counts);
      EXPECT_EQ(levels, c.levels);
    }
  }
}

}  // namespace
}  // namespace kestrova
