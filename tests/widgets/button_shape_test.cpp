// The regions of a turned button: bevel depths anywhere in the integer range stay within the box and its margin.
#include "widgets/button_shape.h"

#include <gtest/gtest.h>

#include <QRect>
#include <limits>

namespace kestrova {
namespace {

constexpr int kLowest = std::numeric_limits<int>::min();
constexpr int kHighest = std::numeric_limits<int>::max();

ButtonRegions RegionsOf(TIAButtonKind kind, int width, int height, int depth, TIA3DKind bevel, int angle) {
  const ButtonOutline outline = KindOutline(kind, {width, height, depth});
  return BuildButtonRegions(outline, {width, height, depth, bevel, angle, QSize(width, height)});
}

// Depths at the ends of the integer range overflowed the doubled depth and the focus distance, and the bevel
// faces reached QRegion unclipped. Every region must now come out, within the box and 16 pixels around it
// (which also bounds the work: regions of slanted polygons across the whole coordinate range take seconds).
TEST(ButtonShape, DepthsAtTheEndsOfTheIntegerRangeGiveClippedRegions) {
  for (const int depth : {kHighest, kHighest / 2 + 1, kHighest - 3, kLowest, kLowest / 2, -100000, 100000}) {
    for (const TIAButtonKind kind : {bkRect, bkRoundRect, bkElliptic, bkDonut, bkOval, bkCross}) {
      for (const TIA3DKind bevel : {dk3D, dk3dBorder}) {
        for (const int angle : {0, 450}) {
          SCOPED_TRACE(testing::Message() << "depth " << depth << " kind " << +kind << " bevel " << +bevel
                                          << " angle " << angle);
          const ButtonRegions regions = RegionsOf(kind, 84, 40, depth, bevel, angle);
          const QRect area(-16, -16, 84 + 32, 40 + 32);
          for (const QRegion* region : {&regions.window, &regions.outline, &regions.innerOutline,
                                        &regions.focusOutline, &regions.outerUpperLeft, &regions.outerLowerRight,
                                        &regions.innerUpperLeft, &regions.innerLowerRight}) {
            EXPECT_TRUE(area.contains(region->boundingRect()) || region->isEmpty());
          }
        }
      }
    }
  }
}

// The bevel of a plain rectangle: its faces lie in the band between the outline and the inset, upper-left
// faces along the top and left edges.
//
//    +--------------+
//    |\    upper   /|
//    | +----------+ |
//    |l|          |r|
//    | +----------+ |
//    |/   lower    \|
//    +--------------+
TEST(ButtonShape, RectangleBevelFacesFillTheBandBetweenOutlineAndInset) {
  const ButtonRegions regions = RegionsOf(bkRect, 60, 25, 2, dk3D, 0);
  EXPECT_EQ(regions.window, QRegion(0, 0, 60, 25));
  const QRegion band = QRegion(0, 0, 60, 25) - QRegion(2, 2, 56, 21);
  EXPECT_EQ(regions.outerUpperLeft + regions.outerLowerRight, band);
  EXPECT_TRUE(regions.outerUpperLeft.contains(QPoint(30, 0)));
  EXPECT_TRUE(regions.outerUpperLeft.contains(QPoint(0, 12)));
  EXPECT_TRUE(regions.outerLowerRight.contains(QPoint(30, 24)));
  EXPECT_TRUE(regions.outerLowerRight.contains(QPoint(59, 12)));
  EXPECT_TRUE((regions.outerUpperLeft & regions.outerLowerRight).isEmpty());
}

}  // namespace
}  // namespace kestrova
