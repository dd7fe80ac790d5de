// On Windows a shaped button in a window of its own is cut by a real window
// region: the system sends clicks outside the outline to what lies below.
// Needs the Windows platform plugin (a display); on the offscreen platform the
// test reports itself skipped.
#include <windows.h>

#include <QGuiApplication>
#include <QTest>

#include "button_fixture.h"

namespace kestrova::testing {
namespace {

class WindowRegionTest : public ButtonTest {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("windows")) {
      GTEST_SKIP() << "needs the Windows platform plugin (QT_QPA_PLATFORM=windows on a display), not "
                   << QGuiApplication::platformName().toStdString();
    }
    ButtonTest::SetUp();
  }

  // The system's region of the button's own window, in its coordinates.
  HRGN SystemRegion() {
    const auto window = reinterpret_cast<HWND>(Button().winId());
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    regionType_ = ::GetWindowRgn(window, region);
    return region;
  }

  int regionType_ = ERROR;
};

TEST_F(WindowRegionTest, EllipticButtonCutsItsWindowToTheEllipse) {
  Button().SetButtonWidth(120);
  Button().SetButtonHeight(60);
  Button().SetButtonKind(bkElliptic);
  Button().winId();  // a window of its own, as a native child has
  QCoreApplication::processEvents();
  HRGN region = SystemRegion();
  ASSERT_NE(regionType_, ERROR) << "the button's window has no region";
  EXPECT_TRUE(::PtInRegion(region, 60, 30));   // the centre
  EXPECT_TRUE(::PtInRegion(region, 3, 30));    // the left end of the long axis
  EXPECT_FALSE(::PtInRegion(region, 2, 2));    // the corners are cut away
  EXPECT_FALSE(::PtInRegion(region, 117, 57));
  ::DeleteObject(region);
}

TEST_F(WindowRegionTest, RectangularButtonKeepsItsWholeWindow) {
  Button().SetButtonWidth(80);
  Button().SetButtonHeight(30);
  Button().SetButtonKind(bkRect);
  Button().winId();
  QCoreApplication::processEvents();
  HRGN region = SystemRegion();
  // Either no region at all or one that holds every corner.
  if (regionType_ != ERROR) {
    EXPECT_TRUE(::PtInRegion(region, 0, 0));
    EXPECT_TRUE(::PtInRegion(region, 79, 29));
  }
  ::DeleteObject(region);
}

}  // namespace
}  // namespace kestrova::testing
