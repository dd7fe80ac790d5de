// The shaped button's properties, placement when turned and resized, and its face's pixels.
#include "widgets/dorovi_button.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "button_fixture.h"
#include "widgets/button_colors.h"
#include "widgets/button_painting.h"
#include "widgets/region_record.h"

namespace kestrova {
namespace {

using testing::ButtonTest;
using testing::kBackground;

// --- The property table ----------------------------------------------------

using Setter = std::function<void(TDOroviButton&)>;

struct PropertyRow {
  const char* name;
  std::function<std::string(const TDOroviButton&)> value;
  std::string initial;
  // Each refused setter must leave both the getter's text and the face image's cache key
  // unchanged.
  std::vector<Setter> refused;
  Setter accepted;
  std::string afterAccepted;
  // Compared with whether the face image's cache key differs after the accepted setter runs.
  bool rerenders;
};

// The unary plus promotes char-sized, bool and unscoped-enum values to integers, so they print as
// numbers: true gives "1" and bkElliptic its number. Doubles print at the stream's default six
// significant digits, so the default arc angle of 2π/3 reads "2.0944".
template <typename T>
std::string Text(T value) {
  std::ostringstream out;
  out << +value;
  return out.str();
}

// T is deduced from the getter's return type, so one helper serves int, double, bool, colour and
// enum getters.
template <typename T>
std::function<std::string(const TDOroviButton&)> Get(T (TDOroviButton::*getter)() const) {
  return [getter](const TDOroviButton& b) { return Text((b.*getter)()); };
}

// T must match both the setter's parameter and the value; the INT_ROW macro passes Set<int>
// explicitly for that reason. The lambda captures the value, so the setter can be called again
// later.
template <typename T>
Setter Set(void (TDOroviButton::*setter)(T), T value) {
  return [setter, value](TDOroviButton& b) { (b.*setter)(value); };
}

// Stringizes the property name for the trace and pastes Set##name to find the setter. Initial and
// accepted values go through Text, so every comparison is between strings.
#define INT_ROW(name, initial, refused, accepted, rerenders)                                                   \
  PropertyRow {                                                                                                \
#name, Get(&TDOroviButton::name), Text(initial), refused, Set < int>(&TDOroviButton::Set##name, accepted), \
        Text(accepted), rerenders                                                                              \
  }

// Builds one setter per value, for a row's list of refused values.
std::vector<Setter> IntValues(void (TDOroviButton::*setter)(int), std::vector<int> values) {
  std::vector<Setter> setters;
  for (const int v : values) setters.push_back(Set<int>(setter, v));
  return setters;
}

// Builds a fresh table on each call. Enum rows compare against the numeric text of the enum value:
// bkElliptic shows as "2" and dkNone as "6".
std::vector<PropertyRow> PropertyTable() {
  using B = TDOroviButton;
  return {
      INT_ROW(ButtonAngle, 0, {}, 100, true),
      INT_ROW(ButtonWidth, 75, IntValues(&B::SetButtonWidth, {-1}), 60, true),
      INT_ROW(ButtonHeight, 25, IntValues(&B::SetButtonHeight, {-1}), 30, true),
      INT_ROW(CaptionTop, 5, {}, 7, true),
      INT_ROW(CaptionLeft, 5, {}, 7, true),
      INT_ROW(CaptionAngle, 0, {}, 100, true),
      INT_ROW(ButtonDepth, 2, {}, 3, true),
      INT_ROW(MainBitmapGlyphs, 1, IntValues(&B::SetMainBitmapGlyphs, {0, 5}), 4, true),
      INT_ROW(OnEnterGlyphs, 1, IntValues(&B::SetOnEnterGlyphs, {0, -1}), 3, false),
      INT_ROW(OnExitGlyphs, 1, IntValues(&B::SetOnExitGlyphs, {0}), 3, false),
      INT_ROW(OnClickGlyphs, 1, IntValues(&B::SetOnClickGlyphs, {0}), 3, false),
      INT_ROW(OnEnterInterval, 40, {}, 10, false),
      INT_ROW(OnExitInterval, 40, {}, 10, false),
      INT_ROW(OnClickInterval, 40, {}, 10, false),
      // A rectangle stores the number of peaks without a new face.
      INT_ROW(PeaksNumber, 6, IntValues(&B::SetPeaksNumber, {2, 21}), 20, false),
      INT_ROW(BitmapTop, 5, {}, 7, true),
      INT_ROW(BitmapLeft, 5, {}, 7, true),
      INT_ROW(RotationPointX, 0, {}, 10, true),
      INT_ROW(RotationPointY, 0, {}, 10, true),
      INT_ROW(RotatedTime, 40, IntValues(&B::SetRotatedTime, {-1}), 10, false),
      INT_ROW(RotatedAngle, 40, IntValues(&B::SetRotatedAngle, {1800, -1800}), -1799, false),
      INT_ROW(GradientAngle, 450, {}, 300, true),
      INT_ROW(GradientBitmapLine, 0, IntValues(&B::SetGradientBitmapLine, {-1}), 2, true),
      PropertyRow{"RadiusRatio",
                  Get(&B::RadiusRatio),
                  "0.5",
                  {Set(&B::SetRadiusRatio, 1.5), Set(&B::SetRadiusRatio, -0.1)},
                  Set(&B::SetRadiusRatio, 0.75),
                  "0.75",
                  false},
      PropertyRow{"ArcAngle",
                  Get(&B::ArcAngle),
                  "2.0944",
                  {Set(&B::SetArcAngle, 0.001), Set(&B::SetArcAngle, 7.0)},
                  Set(&B::SetArcAngle, 1.5),
                  "1.5",
                  false},
      PropertyRow{"ButtonColor",
                  Get(&B::ButtonColor),
                  Text(clBtnFace),
                  {},
                  Set(&B::SetButtonColor, RGBColor(1, 2, 3)),
                  Text(RGBColor(1, 2, 3)),
                  true},
      PropertyRow{"ButtonColor1",
                  Get(&B::ButtonColor1),
                  Text(clBtnShadow),
                  {},
                  Set(&B::SetButtonColor1, RGBColor(1, 2, 3)),
                  Text(RGBColor(1, 2, 3)),
                  true},
      PropertyRow{"ButtonKind", Get(&B::ButtonKind), "0", {}, Set(&B::SetButtonKind, bkElliptic), "2", true},
      PropertyRow{"Button3DKind", Get(&B::Button3DKind), "0", {}, Set(&B::SetButton3DKind, dkNone), "6", true},
      PropertyRow{"CaptionHAlign", Get(&B::CaptionHAlign), "1", {}, Set(&B::SetCaptionHAlign, haLeft), "0", true},
      PropertyRow{"CaptionVAlign", Get(&B::CaptionVAlign), "1", {}, Set(&B::SetCaptionVAlign, vaTop), "0", true},
      PropertyRow{"BitmapHAlign", Get(&B::BitmapHAlign), "0", {}, Set(&B::SetBitmapHAlign, haRight), "2", true},
      PropertyRow{"BitmapVAlign", Get(&B::BitmapVAlign), "0", {}, Set(&B::SetBitmapVAlign, vaBottom), "2", true},
      PropertyRow{"Transparent", Get(&B::Transparent), "0", {}, Set(&B::SetTransparent, true), "1", true},
      PropertyRow{"UserRGNAUTO", Get(&B::UserRGNAUTO), "1", {}, Set(&B::SetUserRGNAUTO, false), "0", true},
      PropertyRow{"RotationCenterFixed",
                  Get(&B::RotationCenterFixed),
                  "0",
                  {},
                  Set(&B::SetRotationCenterFixed, true),
                  "1",
                  true},
      PropertyRow{"CaptionFixed", Get(&B::CaptionFixed), "0", {}, Set(&B::SetCaptionFixed, true), "1", true},
      PropertyRow{"GradientKind", Get(&B::GradientKind), "0", {}, Set(&B::SetGradientKind, gkLinear), "1", true},
      PropertyRow{"GradientFixed", Get(&B::GradientFixed), "0", {}, Set(&B::SetGradientFixed, true), "1", false},
      PropertyRow{"Caption3dKind", Get(&B::Caption3dKind), "0", {}, Set(&B::SetCaption3dKind, ckEmbossed), "1", true},
      PropertyRow{"CustomDraw", Get(&B::CustomDraw), "0", {}, Set(&B::SetCustomDraw, true), "1", true},
      PropertyRow{"ShowFocusRGN", Get(&B::ShowFocusRGN), "1", {}, Set(&B::SetShowFocusRGN, false), "0", true},
      PropertyRow{"Rotated", Get(&B::Rotated), "0", {}, Set(&B::SetRotated, true), "1", false},
  };
}

// For each row the test uses a new button on the fixture's parent, so no row sees another row's
// changes.
TEST_F(ButtonTest, PropertiesStartAtTheirInitialValuesRefuseOutOfRangeValuesAndApplyChanges) {
  for (const PropertyRow& row : PropertyTable()) {
    SCOPED_TRACE(row.name);
    TDOroviButton button(parent_.get());
    EXPECT_EQ(row.value(button), row.initial);
    for (const Setter& refuse : row.refused) {
      // The image's cache key is the marker for a re-render. An unchanged key means the face was
      // not drawn again.
      const qint64 face = button.FaceImage().cacheKey();
      refuse(button);
      EXPECT_EQ(row.value(button), row.initial);
      EXPECT_EQ(button.FaceImage().cacheKey(), face) << "a refused value re-rendered the face";
    }
    const qint64 face = button.FaceImage().cacheKey();
    row.accepted(button);
    EXPECT_EQ(row.value(button), row.afterAccepted);
    // A row with rerenders false must keep the same key even though the value changed.
    EXPECT_EQ(button.FaceImage().cacheKey() != face, row.rerenders);
    // The same value again changes nothing.
    const qint64 again = button.FaceImage().cacheKey();
    // Setting the accepted value a second time is a repeat, so the key taken just before must
    // survive it.
    row.accepted(button);
    EXPECT_EQ(button.FaceImage().cacheKey(), again);
    button.SetRotated(false);
  }
}

// Offsets set between BeginLoading and Loaded keep the default alignments (vertical centre, bitmap
// left). After Loaded, each offset setter switches its matching alignment to none.
TEST_F(ButtonTest, OffsetsSwitchTheirAlignmentOnlyWhenSetAfterLoading) {
  Button().BeginLoading();
  Button().SetCaptionTop(9);
  Button().SetBitmapLeft(9);
  EXPECT_EQ(Button().CaptionVAlign(), vaCenter);
  EXPECT_EQ(Button().BitmapHAlign(), haLeft);
  Button().Loaded();
  Button().SetCaptionTop(10);
  Button().SetCaptionLeft(10);
  Button().SetBitmapTop(10);
  Button().SetBitmapLeft(10);
  EXPECT_EQ(Button().CaptionVAlign(), vaNone);
  EXPECT_EQ(Button().CaptionHAlign(), haNone);
  EXPECT_EQ(Button().BitmapVAlign(), vaNone);
  EXPECT_EQ(Button().BitmapHAlign(), haNone);
}

// Setting a rotation point coordinate clears RotationCenterFixed. Setting peaks on a rectangle
// leaves the window region alone until a polygon kind is chosen.
TEST_F(ButtonTest, RotationPointClearsTheFixedCentreAndPeaksWaitForAPolygonKind) {
  Button().SetRotationCenterFixed(true);
  Button().SetRotationPointX(3);
  EXPECT_FALSE(Button().RotationCenterFixed());
  Button().SetPeaksNumber(3);
  const QRegion rectangle = Button().WindowRegion();
  Button().SetButtonKind(bkPoly);
  // Three peaks: a triangle, far smaller than the rectangle.
  EXPECT_NE(Button().WindowRegion(), rectangle);
  // (1, 23) is near the lower-left corner: inside the 75 x 25 rectangle but outside the three-peak
  // polygon.
  EXPECT_FALSE(Button().WindowRegion().contains(QPoint(1, 23)));
}

// The glyph stands at (2, 2), so (5, 5) lies inside it. After an empty image the plain face grey
// shows there.
TEST_F(ButtonTest, EmptyMainBitmapRemovesTheGlyph) {
  QImage glyph(10, 10, QImage::Format_RGB888);
  glyph.fill(Qt::red);
  Button().SetMainBitmap(glyph);
  EXPECT_EQ(Pixel(5, 5), RGBColor(255, 0, 0));
  Button().SetMainBitmap(QImage());
  EXPECT_TRUE(Button().MainBitmap().isNull());
  EXPECT_EQ(Pixel(5, 5), RGBColor(192, 192, 192));
}

// --- Placement ---------------------------------------------------------------

double Radians(int tenths) { return tenths * std::numbers::pi / 1800; }

// With the centre fixed, a turn of 900 tenths (90 degrees) exchanges the sides to 25 x 60. The
// centre may move by at most one pixel of rounding. Turning back restores the fixture's position
// exactly.
TEST_F(ButtonTest, TurnedAboutItsCentreTheButtonKeepsItsCentre) {
  Button().SetButtonWidth(60);
  Button().SetRotationCenterFixed(true);
  const QPointF centre = QRectF(Button().geometry()).center();
  Button().SetButtonAngle(900);
  EXPECT_EQ(Button().size(), QSize(25, 60));
  EXPECT_LE(std::abs(QRectF(Button().geometry()).center().x() - centre.x()), 1.0);
  EXPECT_LE(std::abs(QRectF(Button().geometry()).center().y() - centre.y()), 1.0);
  Button().SetButtonAngle(0);
  EXPECT_EQ(Button().geometry(), QRect(200, 150, 60, 25));
}

// The rotation point is button-relative, so on the parent it sits at the fixture's corner (200,
// 150) plus (10, 20).
TEST_F(ButtonTest, TurnedAboutTheRotationPointThatPointKeepsItsPlaceOnTheParent) {
  Button().SetButtonWidth(60);
  Button().SetRotationPointX(10);
  Button().SetRotationPointY(20);
  const QPointF pivot(200 + 10, 150 + 20);
  for (const int angle : {450, 900, 1350, 1800, -450, -1350, 300}) {
    SCOPED_TRACE(angle);
    Button().SetButtonAngle(angle);
    // Where the pivot is now: the box centre plus the pivot's offset from
    // the button's centre, turned counter-clockwise on screen.
    const double a = Radians(angle);
    // The pivot's offset from the centre of the unturned 60 x 25 button: (10 - 30, 20 - 12.5) =
    // (-20, 7.5).
    const double x = 10 - 30.0;
    const double y = 20 - 12.5;
    // The rotation is written for screen axes, where y grows downwards. At 900, a = π/2 and the
    // offset becomes (y, -x) = (7.5, 20), added to the new box centre.
    const QPointF now = QRectF(Button().geometry()).center() +
                        QPointF(x * std::cos(a) + y * std::sin(a), y * std::cos(a) - x * std::sin(a));
    // A tolerance of 1.5 allows for the window's integer geometry at odd angles such as 300.
    EXPECT_LE(std::abs(now.x() - pivot.x()), 1.5);
    EXPECT_LE(std::abs(now.y() - pivot.y()), 1.5);
  }
}

// Angles are in tenths of a degree and are folded into (-1800, 1800]. For example, 3700 becomes
// 100, -1800 becomes 1800, 1801 becomes -1799, and 7200 becomes 0.
TEST_F(ButtonTest, AnglesAreNormalisedIntoOneTurn) {
  const std::vector<std::pair<int, int>> cases{{3700, 100}, {-1800, 1800}, {-1799, -1799}, {1801, -1799}, {7200, 0}};
  for (const auto& [given, stored] : cases) {
    Button().SetButtonAngle(given);
    EXPECT_EQ(Button().ButtonAngle(), stored) << given;
  }
}

// The arc is skipped because it chooses its own height (see the next test). The check is repeated
// at 300 tenths so that a turned box is covered as well.
TEST_F(ButtonTest, KindAndDepthChangesNeverMoveTheTopLeftCorner) {
  for (const int angle : {0, 300}) {
    Button().SetButtonAngle(angle);
    const QPoint corner = Button().pos();
    for (int kind = bkRect; kind <= bkOval; ++kind) {
      if (kind == bkArc) continue;
      Button().SetButtonKind(static_cast<TIAButtonKind>(kind));
      EXPECT_EQ(Button().pos(), corner) << angle << " kind " << kind;
    }
    Button().SetButtonDepth(Button().ButtonDepth() + 3);
    EXPECT_EQ(Button().pos(), corner);
  }
}

// At width 60 the arc takes the height 26, as ArcButtonHeight gives for 60 x 25, and the corner
// stays at the fixture's (200, 150).
TEST_F(ButtonTest, ArcChoosesItsOwnHeight) {
  Button().SetButtonWidth(60);
  Button().SetButtonKind(bkArc);
  EXPECT_EQ(Button().ButtonHeight(), 26);
  EXPECT_EQ(Button().size(), QSize(60, 26));
  EXPECT_EQ(Button().pos(), QPoint(200, 150));
}

// The button is scaled by the larger of the two window ratios. Here that is 120 / 60.10 = 1.997,
// so 60 becomes 120 and 25 becomes 49.9, rounded to 50. The turned box of 120 x 50 is (170 x
// 0.7071) = 120.2, so the window is 120 square.
TEST_F(ButtonTest, ResizeFromOutsideAtFortyFiveDegreesScalesByTheLargerRatio) {
  Button().SetButtonWidth(60);
  Button().SetButtonAngle(450);
  // The box of 60 x 25 at 45 degrees is 60.10 square; 120 / 60.10 = 1.997.
  Button().resize(120, 100);
  EXPECT_EQ(Button().ButtonWidth(), 120);
  EXPECT_EQ(Button().ButtonHeight(), 50);
  EXPECT_EQ(Button().size(), QSize(120, 120));
  // At 90 degrees the window's sides are the button's, exchanged.
  Button().SetButtonAngle(900);
  // At 90 degrees the window's width 30 becomes the button's height and its height 70 becomes the
  // button's width.
  Button().resize(30, 70);
  EXPECT_EQ(Button().ButtonWidth(), 70);
  EXPECT_EQ(Button().ButtonHeight(), 30);
}

// With both fixed, the caption and gradient angles gain the button's 300. The caption's 1700 + 300
// = 2000 folds to -1600, and the gradient's default 450 becomes 750.
TEST_F(ButtonTest, FixedCaptionAndGradientTurnWithTheButton) {
  Button().SetCaptionFixed(true);
  Button().SetGradientFixed(true);
  Button().SetCaptionAngle(1700);
  Button().SetButtonAngle(300);
  EXPECT_EQ(Button().CaptionAngle(), -1600);
  EXPECT_EQ(Button().GradientAngle(), 750);
}

// --- User outlines -----------------------------------------------------------

TEST_F(ButtonTest, UserButtonWithoutAutomaticOutlineAndWithoutRegionShowsNothing) {
  // The string does not decode, so there is no region. With the automatic outline off, a user
  // button then has nothing visible inside its rectangle.
  Button().SetStringButtonRegion("garbage that is no region record");
  Button().SetUserRGNAUTO(false);
  Button().SetButtonKind(bkUser);
  const QRegion visible = Button().mask() & Button().rect();
  EXPECT_TRUE(visible.isEmpty());
}

TEST_F(ButtonTest, StringRegionWaitsForTheUserKindAndGivesItsOutline) {
  // A 40 x 40 square with its middle 20 x 20 removed; the hole spans 10..29 on both axes.
  const QRegion ring = QRegion(0, 0, 40, 40) - QRegion(10, 10, 20, 20);
  Button().SetButtonWidth(40);
  Button().SetButtonHeight(40);
  Button().SetStringButtonRegion(EncodeRegionString(RegionRecord(ring)));
  // Before the kind is bkUser the stored region is ignored, and the window is the plain rectangle.
  EXPECT_EQ(Button().WindowRegion(), QRegion(0, 0, 40, 40));
  Button().SetButtonKind(bkUser);
  // The hole is cut out of the window.
  EXPECT_FALSE(Button().WindowRegion().contains(QPoint(20, 20)));
  EXPECT_TRUE(Button().WindowRegion().contains(QPoint(3, 20)));
  // Without the automatic outline the region is used as it is.
  Button().SetUserRGNAUTO(false);
  EXPECT_EQ(Button().WindowRegion(), ring);
}

// The default 75 x 25 button ignores an assigned region until it is a user button with the
// automatic outline off.
TEST_F(ButtonTest, GivenRegionIsTakenOnlyByAUserButton) {
  Button().AssignUserRegion(QRegion(0, 0, 5, 5));
  EXPECT_EQ(Button().WindowRegion(), QRegion(0, 0, 75, 25));
  Button().SetUserRGNAUTO(false);
  Button().SetButtonKind(bkUser);
  Button().AssignUserRegion(QRegion(0, 0, 5, 5));
  EXPECT_EQ(Button().WindowRegion(), QRegion(0, 0, 5, 5));
}

// --- The face ----------------------------------------------------------------

TEST_F(ButtonTest, DefaultButtonHasLightAndDarkBevelsAndADarkOutline) {
  // At 85 x 25 the outermost pixels are the dark outline. Inside it, the top and left rows are lit
  // and the bottom and right are shaded. Lit and shaded are the face grey plus and minus 32.
  Button().SetButtonWidth(85);
  const TColor face = RGBColor(192, 192, 192);
  const TColor lit = RGBColor(224, 224, 224);
  const TColor shaded = RGBColor(160, 160, 160);
  const TColor outline = RGBColor(128, 128, 128);
  EXPECT_EQ(Pixel(42, 0), outline);
  EXPECT_EQ(Pixel(0, 12), outline);
  EXPECT_EQ(Pixel(84, 12), outline);
  EXPECT_EQ(Pixel(42, 24), outline);
  EXPECT_EQ(Pixel(42, 1), lit);
  EXPECT_EQ(Pixel(1, 12), lit);
  EXPECT_EQ(Pixel(83, 12), shaded);
  EXPECT_EQ(Pixel(42, 23), shaded);
  EXPECT_EQ(Pixel(42, 12), face);
  // Pressed, the outer bevel's faces change places.
  Button().setDown(true);
  // The face is rendered explicitly after setDown, so the pixels read come from the pressed state.
  Button().RenderFace();
  EXPECT_EQ(Pixel(42, 1), shaded);
  EXPECT_EQ(Pixel(83, 12), lit);
}

// A flattened bevel draws neither the lit row nor the outline until an enter event; after it, both
// appear.
TEST_F(ButtonTest, FlattenedBevelShowsOnlyUnderTheMouse) {
  Button().SetButton3DKind(dkFlatten);
  EXPECT_EQ(Pixel(30, 1), RGBColor(192, 192, 192));
  EXPECT_EQ(Pixel(30, 0), RGBColor(192, 192, 192));
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&Button(), &enter);
  EXPECT_EQ(Pixel(30, 1), RGBColor(224, 224, 224));
  EXPECT_EQ(Pixel(30, 0), RGBColor(128, 128, 128));
}

// With no bevel and the colour clNone, the fixture's background shows through the face.
TEST_F(ButtonTest, NoneColourLeavesTheFaceUnfilled) {
  Button().SetButton3DKind(dkNone);
  Button().SetButtonColor(clNone);
  EXPECT_EQ(Pixel(30, 12), kBackground);
}

// Disabled, the face takes Lighter of the button colour (+32 per channel) and the caption takes
// the button colour itself. Every pixel in the caption area must be one of the two, and more than
// 20 must be the caption's.
TEST_F(ButtonTest, DisabledSimpleCaptionIsDrawnInTheButtonColour) {
  Button().SetButtonColor(RGBColor(0, 0, 160));
  Button().setText(QStringLiteral("WWWW"));
  Button().setEnabled(false);
  const TColor face = Lighter(RGBColor(0, 0, 160));
  int caption = 0;
  for (int x = 10; x < 65; ++x) {
    for (int y = 5; y < 20; ++y) {
      const TColor pixel = Pixel(x, y);
      if (pixel == RGBColor(0, 0, 160)) ++caption;
      EXPECT_TRUE(pixel == face || pixel == RGBColor(0, 0, 160)) << x << "," << y;
    }
  }
  EXPECT_GT(caption, 20);
}

// The second button checks only that the constructor stores its caption. The pixel count on the
// fixture's button is taken after an explicit repaint.
TEST_F(ButtonTest, NewCaptionShowsAtTheNextPaint) {
  Button().SetButton3DKind(dkNone);
  const TDOroviButton captioned(QStringLiteral("WWWW"), parent_.get());
  EXPECT_EQ(captioned.text(), QStringLiteral("WWWW"));
  Button().setText(QStringLiteral("WWWW"));
  Button().repaint();
  int caption = 0;
  for (int x = 0; x < 75; ++x) {
    for (int y = 0; y < 25; ++y) caption += Pixel(x, y) == RGBColor(0, 0, 0) ? 1 : 0;
  }
  EXPECT_GT(caption, 20);
}

// With clNone as the font colour and no bevel, every pixel stays the face grey (192, 192, 192).
TEST_F(ButtonTest, FontColourNoneDrawsNoCaption) {
  Button().SetButton3DKind(dkNone);
  Button().setText(QStringLiteral("WWWW"));
  Button().SetFontColor(clNone);
  for (int x = 0; x < 75; ++x) {
    for (int y = 0; y < 25; ++y) ASSERT_EQ(Pixel(x, y), RGBColor(192, 192, 192)) << x << "," << y;
  }
}

// "&P" marks P as the accelerator, "&&" stands for one ampersand, and the trailing "&" has no
// letter after it, so its run is an underlined space.
TEST(CaptionRunsTest, AmpersandsMarkTheAcceleratorOrStandForThemselves) {
  const std::vector<CaptionRun> runs = CaptionRuns(QStringLiteral("&Ping && Pong&"));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, QStringLiteral("P"));
  EXPECT_TRUE(runs[0].underlined);
  EXPECT_EQ(runs[1].text, QStringLiteral("ing & Pong"));
  EXPECT_FALSE(runs[1].underlined);
  EXPECT_EQ(runs[2].text, QStringLiteral(" "));
  EXPECT_TRUE(runs[2].underlined);
}

TEST(GradientTest, LinearGradientAtFortyFiveDegreesOnSixtyByTwentyFiveHasTwentySteps) {
  // n = Round((60 x 0.7071 + 25 x 0.7071) / 3) = 20: lines for the steps 0..20.
  EXPECT_EQ(LinearGradientOf(60, 25, 450).steps, 20);
}

// Every pixel of the face takes a step's colour, whatever the face's size and the angle: the steps, 3 pixels
// wide and 3 apart, leave no seam and reach every corner.
TEST(GradientTest, StepsCoverTheWholeFaceAtEveryAngle) {
  // Any pixel still magenta after drawing was never covered by a step.
  const GradientColors colors{RGBColor(200, 0, 0), RGBColor(0, 0, 200), GradientTint::plain, nullptr, 0};
  const TColor untouched = RGBColor(255, 0, 255);
  for (const QSize size : {QSize(60, 25), QSize(25, 60), QSize(1, 1), QSize(300, 7), QSize(97, 97)}) {
    // Starting at -1795 in steps of 35, the last angle is 1775, which gives 103 angles per size
    // and kind; the 1 x 1 face is the smallest case.
    for (int angle = -1795; angle <= 1800; angle += 35) {
      for (const TIAGradientKind kind : {gkLinear, gkCircular}) {
        QImage face(size, QImage::Format_RGB888);
        face.fill(ToQColor(untouched));
        DrawGradient(face, kind, angle, colors, nullptr, 0);
        int left = 0;
        for (int y = 0; y < size.height(); ++y) {
          for (int x = 0; x < size.width(); ++x) {
            const QColor pixel = face.pixelColor(x, y);
            left += RGBColor(pixel.red(), pixel.green(), pixel.blue()) == untouched ? 1 : 0;
          }
        }
        ASSERT_EQ(left, 0) << size.width() << "x" << size.height() << " angle " << angle << " kind " << +kind;
      }
    }
  }
}

TEST_F(ButtonTest, LinearGradientRunsFromTheFirstColourAtTheStartCornerToTheSecond) {
  Button().SetButtonWidth(60);
  Button().SetButton3DKind(dkNone);
  Button().SetButtonColor(RGBColor(255, 0, 0));
  Button().SetButtonColor1(RGBColor(0, 0, 255));
  Button().SetGradientKind(gkLinear);
  // The start corner has the first step's colour (or the second's, whose
  // line overlaps it).
  const TColor red = RGBColor(255, 0, 0);
  const TColor blue = RGBColor(0, 0, 255);
  // The colours of steps 0 and 1 out of 20, each lightened tint times. The pixel at (0, 0) may
  // hold either, because the second line overlaps the first.
  auto firstSteps = [](TColor from, TColor to, int tint) {
    std::vector<TColor> steps;
    for (const int i : {0, 1}) {
      TColor step = BlendColor(from, to, 20, i);
      for (int t = 0; t < tint; ++t) step = Lighter(step);
      steps.push_back(step);
    }
    return steps;
  };
  EXPECT_THAT(firstSteps(red, blue, 0), ::testing::Contains(Pixel(0, 0)));
  // The far corner must be close to the second colour: little red and nearly full blue.
  EXPECT_LT(RedOf(Pixel(59, 24)), 30);
  EXPECT_GT(BlueOf(Pixel(59, 24)), 225);
  // Disabled: both colours lighter; the steps are their blends, not lightened again.
  Button().setEnabled(false);
  EXPECT_THAT(firstSteps(Lighter(red), Lighter(blue), 0), ::testing::Contains(Pixel(0, 0)));
}

// With a gradient, the bevel faces show the gradient of the lit (or shaded) colours as they are, so clBtnFace
// at both ends gives the same 224 and 160 as the plain bevel (a second lightening made them 255 and 128).
// Only a gradient bitmap's pixels take the tint: lit +32, shaded -32, the disabled face +64.
TEST_F(ButtonTest, GradientBevelsTintOnlyTheGradientBitmapsPixels) {
  // With both colours clBtnFace the gradient is uniform, so every pixel must equal the plain
  // bevel's 192, 224, 160 and outline 128.
  Button().SetButtonColor1(clBtnFace);
  Button().SetGradientKind(gkLinear);
  EXPECT_EQ(Pixel(37, 12), RGBColor(192, 192, 192));
  EXPECT_EQ(Pixel(37, 1), RGBColor(224, 224, 224));
  EXPECT_EQ(Pixel(1, 12), RGBColor(224, 224, 224));
  EXPECT_EQ(Pixel(37, 23), RGBColor(160, 160, 160));
  EXPECT_EQ(Pixel(73, 12), RGBColor(160, 160, 160));
  EXPECT_EQ(Pixel(37, 0), RGBColor(128, 128, 128));
  Button().setEnabled(false);
  EXPECT_EQ(Pixel(37, 12), RGBColor(224, 224, 224));

  Button().setEnabled(true);
  // A one-row gradient bitmap of grey 100 gives a face of 100, a lit row of 132, a shaded row of
  // 68, and 164 when disabled.
  QImage row(4, 1, QImage::Format_RGB888);
  row.fill(QColor(100, 100, 100));
  Button().SetGradientBitmap(row);
  EXPECT_EQ(Pixel(37, 12), RGBColor(100, 100, 100));
  EXPECT_EQ(Pixel(37, 1), RGBColor(132, 132, 132));
  EXPECT_EQ(Pixel(37, 23), RGBColor(68, 68, 68));
  Button().setEnabled(false);
  EXPECT_EQ(Pixel(37, 12), RGBColor(164, 164, 164));
}

// Lighter and Darker move each channel by 32, clamped at 255 and 0: 224 becomes 255 and 31 becomes
// 0. Brightness is the channel sum, 3 x 192 = 576. The blend at step 1 of 3 gives 0 + 255/3 = 85,
// 100 - 100/3 = 67 and 255 - 255/3 = 170. With zero steps the first colour is returned unchanged.
TEST(ColorTest, LighterDarkerBrightnessAndBlendWorkPerChannel) {
  EXPECT_EQ(Lighter(RGBColor(224, 10, 223)), RGBColor(255, 42, 255));
  EXPECT_EQ(Darker(RGBColor(31, 32, 200)), RGBColor(0, 0, 168));
  EXPECT_EQ(Brightness(RGBColor(192, 192, 192)), 576);
  EXPECT_EQ(BlendColor(RGBColor(0, 100, 255), RGBColor(255, 0, 0), 3, 1), RGBColor(85, 67, 170));
  EXPECT_EQ(BlendColor(RGBColor(7, 7, 7), RGBColor(255, 0, 0), 0, 5), RGBColor(7, 7, 7));
}

TEST_F(ButtonTest, TransparentGlyphCopiesExactlyOneFrame) {
  // Frame 0: transparent white with a red dot; frame 1 starts with a blue column.
  QImage strip(20, 10, QImage::Format_RGB888);
  // The white fill is the transparent colour; frame 0 spans columns 0..9 and frame 1 begins at
  // column 10.
  strip.fill(Qt::white);
  strip.setPixelColor(5, 5, Qt::red);
  for (int y = 0; y < 10; ++y) strip.setPixelColor(10, y, Qt::blue);
  Button().SetMainBitmap(strip);
  Button().SetMainBitmapGlyphs(2);
  Button().SetTransparent(true);
  // The glyph stands at (2, 2): its red dot at (7, 7), the column after it at x = 12.
  EXPECT_EQ(Pixel(7, 7), RGBColor(255, 0, 0));
  // With the glyph at (2, 2), x = 12 is where frame 1's blue column would land if it were copied;
  // the face grey shows there instead.
  EXPECT_EQ(Pixel(12, 5), RGBColor(192, 192, 192));
}

// A disabled button with a one-frame glyph draws it merged with the lighter face colour; with Transparent the
// glyph's transparent colour (magenta here) stays out of it, as it does in every other state.
TEST_F(ButtonTest, DisabledSingleGlyphLeavesOutItsTransparentColour) {
  QImage glyph(10, 10, QImage::Format_RGB888);
  glyph.fill(Qt::magenta);
  glyph.setPixelColor(5, 5, Qt::red);
  Button().SetMainBitmap(glyph);
  Button().setEnabled(false);
  // The glyph stands at (2, 2); the disabled face is (224, 224, 224).
  EXPECT_EQ(Pixel(7, 7), RGBColor(224, 0, 0));
  EXPECT_EQ(Pixel(3, 3), RGBColor(224, 0, 224));
  Button().SetTransparent(true);
  EXPECT_EQ(Pixel(7, 7), RGBColor(224, 0, 0));
  EXPECT_EQ(Pixel(3, 3), RGBColor(224, 224, 224));
}

// Pressed, the glyph shows its pressed frame (frame 3 of four, frame 0 otherwise) whole, one pixel lower and
// further right: its last column and row included, and no column of the frame before it.
TEST_F(ButtonTest, PressedGlyphShowsItsWholeFrameOnePixelLowerAndFurtherRight) {
  struct Case {
    int glyphs;
    QColor pressedFrame;
  };
  // Frame k of the strip is filled with frames[k]. With four frames the pressed frame is index 3
  // (blue); with one frame it is frame 0 (red).
  const QColor frames[] = {Qt::red, Qt::green, Qt::yellow, Qt::blue};
  for (const Case c : {Case{4, Qt::blue}, Case{1, Qt::red}}) {
    for (const bool transparent : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.glyphs << " glyphs, transparent " << transparent);
      QImage strip(10 * c.glyphs, 10, QImage::Format_RGB888);
      for (int k = 0; k < c.glyphs; ++k) {
        for (int x = 0; x < 10; ++x) {
          for (int y = 0; y < 10; ++y) strip.setPixelColor(10 * k + x, y, frames[k]);
        }
      }
      // Pixel (0, 0) of the strip is magenta, so it is the colour that Transparent leaves out.
      strip.setPixelColor(0, 0, Qt::magenta);  // the transparent colour
      Button().SetMainBitmapGlyphs(1);
      Button().SetMainBitmap(strip);
      Button().SetMainBitmapGlyphs(c.glyphs);
      Button().SetTransparent(transparent);
      Button().setDown(true);
      Button().RenderFace();
      const TColor expected = RGBColor(c.pressedFrame.red(), c.pressedFrame.green(), c.pressedFrame.blue());
      // Unpressed the frame covers (2, 2) to (11, 11).
      EXPECT_EQ(Pixel(3, 4), expected);
      // (12, 12) is the frame's last column and row, shifted by one pixel.
      EXPECT_EQ(Pixel(12, 12), expected);
      EXPECT_EQ(Pixel(2, 5), RGBColor(192, 192, 192));
      // x = 13 is just past the shifted frame; no column of a neighbouring frame may appear there.
      EXPECT_EQ(Pixel(13, 5), RGBColor(192, 192, 192));
      Button().setDown(false);
    }
  }
}

// With two frames, hovering keeps frame 0 (red) and disabling shows frame 1 (blue).
TEST_F(ButtonTest, GlyphFramesFollowTheState) {
  // Two frames: red normal, blue disabled.
  QImage strip(20, 10, QImage::Format_RGB888);
  strip.fill(Qt::red);
  for (int x = 10; x < 20; ++x) {
    for (int y = 0; y < 10; ++y) strip.setPixelColor(x, y, Qt::blue);
  }
  Button().SetMainBitmap(strip);
  Button().SetMainBitmapGlyphs(2);
  EXPECT_EQ(Pixel(6, 6), RGBColor(255, 0, 0));
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&Button(), &enter);
  EXPECT_EQ(Pixel(6, 6), RGBColor(255, 0, 0));
  Button().setEnabled(false);
  EXPECT_EQ(Pixel(6, 6), RGBColor(0, 0, 255));
  // One frame, disabled: the glyph AND the lighter button colour.
  Button().SetMainBitmapGlyphs(1);
  // With one frame, disabled red ANDed with the lighter face (224, 224, 224) gives (224, 0, 0).
  EXPECT_EQ(Pixel(6, 6), RGBColor(224, 0, 0));
}

}  // namespace
}  // namespace kestrova
