// The gallery's window from a hostile layout file.
#include "widgets/gallery/button_gallery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <string>

#include "tests/support/temporary_folder.h"
#include "widgets/dorovi_button.h"

namespace kestrova {
namespace {

using ::testing::HasSubstr;

// The window starts with what it could read: every button, the bad values reported, and no larger than the
// screen however far out the buttons stand.
TEST(ButtonGallery, StartsWithWhatItCouldReadAndStaysWithinTheScreen) {
  const testsupport::TemporaryFolder folder;
  const std::filesystem::path layout = folder.Write(
      "layout.ini",
      "[Far]\nLeft=2048\nTop=2048\nButtonWidth=2048\nButtonHeight=2048\nButtonAngle=450\nButtonDepth=2147483647\n"
      "[Plain]\nCaption=Plain\nButtonWidth=30000\nRotatedTime=lots\n");
  ButtonGallery gallery(layout, GalleryBitmaps());
  ASSERT_EQ(gallery.Buttons().size(), 2u);
  EXPECT_THAT(gallery.Problems(),
              ::testing::ElementsAre(HasSubstr("[Far] ButtonDepth=2147483647: out of range"),
                                     HasSubstr("[Plain] ButtonWidth=30000: out of range"),
                                     HasSubstr("[Plain] RotatedTime=lots: not a whole number")));
  const TDOroviButton& far = *gallery.Buttons()[0];
  EXPECT_EQ(far.ButtonWidth(), 2048);
  EXPECT_EQ(far.ButtonDepth(), 2);
  // 2048 x 2048 at 45 degrees: a box of 2896 x 2896.
  EXPECT_EQ(far.BoxSize(), QSize(2896, 2896));
  EXPECT_EQ(gallery.Buttons()[1]->text(), QStringLiteral("Plain"));
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  EXPECT_LE(gallery.width(), screen.width());
  EXPECT_LE(gallery.height(), screen.height());
}

}  // namespace
}  // namespace kestrova
