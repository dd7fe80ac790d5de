// Outlines of the button kinds against hand-computed points, and the tiny sizes that must stay safe.
#include "widgets/button_outlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

namespace kestrova {
namespace {

struct KindCase {
  TIAButtonKind kind;
  int width;
  int height;
  Tpoints expected;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << +c.kind << " at " << c.width << " x " << c.height; }

class SmallKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(SmallKindTest, HasTheHandComputedPoints) {
  const KindCase& c = GetParam();
  const ButtonOutline outline = KindOutline(c.kind, {c.width, c.height});
  EXPECT_EQ(outline.points, c.expected);
  EXPECT_EQ(outline.counts, Tintegers{static_cast<std::int32_t>(c.expected.size())});
  EXPECT_EQ(outline.levels, Tintegers{0});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SmallKindTest,
    ::testing::Values(KindCase{bkRect, 60, 25, {{0, 0}, {60, 0}, {60, 25}, {0, 25}}},
                      KindCase{bkRect, 85, 25, {{0, 0}, {85, 0}, {85, 25}, {0, 25}}},
                      // H div 3 = 8, 2H div 3 = 16, H div 2 = 12.
                      KindCase{bkArrow, 60, 25, {{0, 8}, {30, 8}, {30, 0}, {60, 12}, {30, 25}, {30, 16}, {0, 16}}},
                      KindCase{bkArrow, 85, 25, {{0, 8}, {42, 8}, {42, 0}, {85, 12}, {42, 25}, {42, 16}, {0, 16}}},
                      // H div 6 = 4, 5H div 6 = 20; W div 6 = 10 / 14, 5W div 6 = 50 / 70.
                      KindCase{bkCutRect, 60, 25, {{0, 4}, {10, 0}, {60, 0}, {60, 20}, {50, 25}, {0, 25}}},
                      KindCase{bkCutRect, 85, 25, {{0, 4}, {14, 0}, {85, 0}, {85, 20}, {70, 25}, {0, 25}}},
                      // Ninths of 60: 6 13 20 26 33 40 46 53; of 25: 2 5 8 11 13 16 19 22.
                      KindCase{bkCross, 60, 25, {{13, 8},  {20, 5},  {20, 2},  {26, 0},  {33, 0},  {40, 2},
                                                 {40, 5},  {46, 8},  {53, 8},  {60, 11}, {60, 13}, {53, 16},
                                                 {46, 16}, {40, 19}, {40, 22}, {33, 25}, {26, 25}, {20, 22},
                                                 {20, 19}, {13, 16}, {6, 16},  {0, 13},  {0, 11},  {6, 8}}}));

TEST(PolyStarTest, InnerPointsUseAThirdBelowFivePeaksAndTheRatioOfCosinesFromFive) {
  // Four peaks on 90 x 90: inner point 1 at 45 degrees, radius 45 / 3 = 15.
  const ButtonOutline four = KindOutline(bkPolyStar, {90, 90, 2, 4});
  ASSERT_EQ(four.points.size(), 8u);
  EXPECT_EQ(four.points[0], (TPoint{45, 0}));
  EXPECT_EQ(four.points[1], (TPoint{56, 34}));  // 45 + 10.61, 45 - 10.61
  // Five peaks on 100 x 100: radius 50 x cos 72 / cos 36 = 19.10 at 36 degrees.
  const ButtonOutline five = KindOutline(bkPolyStar, {100, 100, 2, 5});
  ASSERT_EQ(five.points.size(), 10u);
  EXPECT_EQ(five.points[1], (TPoint{61, 35}));  // 50 + 11.23, 50 - 15.45
}

TEST(ArcTest, DefaultArcOnSixtyPixelsHasRadiusThirtyFiveAndHeightTwentySix) {
  const OutlineInput input{60, 25};
  EXPECT_EQ(ArcButtonHeight(input), 26);  // Round(35 x (1 - 0.5 x 0.5))
  const ButtonOutline outline = KindOutline(bkArc, input);
  // 60 div 2 = 30 points on the outer arc, Round(30 x 0.5) = 15 on the inner one.
  ASSERT_EQ(outline.points.size(), 45u);
  EXPECT_EQ(outline.points.front(), (TPoint{0, 18}));  // 35 sin(-60) + 30 = -0.31; 35 - 17.5 = 17.5 -> 18
  EXPECT_EQ(outline.points[29], (TPoint{60, 18}));
  // The inner arc runs back, radius Round(35 x 0.5) = 18: its last point is its left end.
  EXPECT_EQ(outline.points.back(), (TPoint{14, 26}));  // 18 sin(-60) + 30 = 14.41; 35 - 9 = 26
}

TEST(ArcTest, SmallArcAngleIsARectangle) {
  const OutlineInput input{60, 25, 2, 6, 0.5, 0.05};
  EXPECT_EQ(KindOutline(bkArc, input).points, KindOutline(bkRect, input).points);
  EXPECT_FALSE(ArcButtonHeight(input).has_value());
}

TEST(OvalTest, LyingAndUprightOvalsHaveStraightSidesBetweenRoundEnds) {
  // d = 25 - 4 = 21: 46 points.
  const ButtonOutline lying = KindOutline(bkOval, {60, 25});
  ASSERT_EQ(lying.points.size(), 46u);
  EXPECT_EQ(lying.points[0], (TPoint{47, 0}));  // W - H div 2 - 1
  EXPECT_EQ(lying.points[22], (TPoint{47, 25}));
  EXPECT_EQ(lying.points[23], (TPoint{13, 25}));  // H div 2 + 1
  EXPECT_EQ(lying.points[45], (TPoint{13, 0}));
  const ButtonOutline upright = KindOutline(bkOval, {25, 60});
  ASSERT_EQ(upright.points.size(), 46u);
  EXPECT_EQ(upright.points[0], (TPoint{25, 47}));
  EXPECT_EQ(upright.points[22], (TPoint{0, 47}));
  EXPECT_EQ(upright.points[23], (TPoint{0, 13}));
  EXPECT_EQ(upright.points[45], (TPoint{25, 13}));
}

TEST(DegenerateOutlineTest, ArcWithOnePointPerArcAndOvalWithoutRoundEndsFallBack) {
  // max(3, 2) div 2 = 1 outer point: a rectangle.
  EXPECT_EQ(KindOutline(bkArc, {3, 2}).points, KindOutline(bkRect, {3, 2}).points);
  // 4 div 2 = 2 outer points, Round(2 x 0.5) = 1 inner point: the inner arc's middle.
  const ButtonOutline arc = KindOutline(bkArc, {4, 1});
  ASSERT_EQ(arc.points.size(), 3u);
  // R = Round(4 / (2 sin 60)) = 2, g = Round(2 x 0.5) = 1: (W/2, R - g).
  EXPECT_EQ(arc.points[2], (TPoint{2, 1}));
  // Short side 5 - 2 x 2 = 1: the ellipse.
  EXPECT_EQ(KindOutline(bkOval, {60, 5}).points, KindOutline(bkElliptic, {60, 5}).points);
}

// Every kind at every tiny size, odd depths and the property bounds: the
// arrays stay consistent (run under the sanitizers for the rest).
TEST(DegenerateOutlineTest, EveryKindAtTinySizesGivesAConsistentOutline) {
  for (int kind = bkRect; kind <= bkOval; ++kind) {
    for (int w = 0; w <= 10; ++w) {
      for (int h = 0; h <= 10; ++h) {
        for (const int depth : {-3, 0, 2, 6}) {
          for (const int peaks : {3, 20}) {
            for (const double ratio : {0.0, 1.0}) {
              for (const double arc : {0.01, 0.1, 3.14159, 6.283185307179586}) {
                const OutlineInput input{w, h, depth, peaks, ratio, arc};
                const ButtonOutline outline = KindOutline(static_cast<TIAButtonKind>(kind), input);
                const int total = std::accumulate(outline.counts.begin(), outline.counts.end(), 0);
                ASSERT_EQ(static_cast<std::size_t>(total), outline.points.size()) << kind << " " << w << "x" << h;
                ASSERT_EQ(outline.counts.size(), outline.levels.size());
                if (const std::optional<int> height = ArcButtonHeight(input)) {
                  ASSERT_GE(*height, 0);
                }
              }
            }
          }
        }
      }
    }
  }
}

// Depths at the ends of the integer range: the doubled and quadrupled depth of the point counts and the corner
// radius are formed without overflow, so a depth wider than the button leaves the fewest points (8) and the
// corner radius 2 x depth holds every corner at the end of the coordinate range.
TEST(DegenerateOutlineTest, HugeDepthsLeaveTheFewestPointsAndNoWrappedRadius) {
  constexpr int kHighest = std::numeric_limits<int>::max();
  constexpr int kLowest = std::numeric_limits<int>::min();
  for (const int depth : {kHighest, kHighest / 2 + 1, kHighest / 4 + 1}) {
    SCOPED_TRACE(depth);
    EXPECT_EQ(KindOutline(bkElliptic, {84, 40, depth}).points.size(), 8u);
    EXPECT_EQ(KindOutline(bkDonut, {84, 40, depth}).points.size(), 16u);
    // Short side 40 - 2 x depth: no round ends, the ellipse.
    EXPECT_EQ(KindOutline(bkOval, {84, 40, depth}).points, KindOutline(bkElliptic, {84, 40, depth}).points);
    if (depth > kHighest / 2) {
      const ButtonOutline round = KindOutline(bkRoundRect, {84, 40, depth});
      ASSERT_EQ(round.points.size(), 20u);
      EXPECT_EQ(round.points[0], (TPoint{kHighest, 0}));
      EXPECT_EQ(round.points[1], (TPoint{static_cast<int>(std::max<long long>(84 - 2LL * depth, kLowest)), 0}));
    }
  }
  // A negative depth counts as the margin 2 for the point counts; its radius is negative.
  EXPECT_EQ(KindOutline(bkElliptic, {84, 40, kLowest}).points.size(), 80u);
  EXPECT_EQ(KindOutline(bkRoundRect, {84, 40, kLowest}).points[0], (TPoint{kLowest, 0}));
}

TEST(UserOutlineTest, ScalesFromTheRegionBoxIntoTheButton) {
  const ButtonOutline user{{{10, 10}, {30, 10}, {30, 20}, {10, 20}}, {4}, {0}};
  const ButtonOutline scaled = ScaleUserOutline(user, {10, 10, 20, 10}, 60, 25, 2);
  EXPECT_EQ(scaled.points, (Tpoints{{0, 0}, {60, 0}, {60, 25}, {0, 25}}));
  // No polygon: the rectangle.
  EXPECT_EQ(ScaleUserOutline({}, {}, 60, 25, 2).points, scaled.points);
  // An empty box scales every point to the corner; thinning then drops the polygon.
  EXPECT_TRUE(ScaleUserOutline(user, {10, 10, 0, 10}, 60, 25, 2).points.empty());
}

}  // namespace
}  // namespace kestrova
