// The layout file: stored defaults left out, a round trip of every property, and loading as a form loads.
#include "widgets/button_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "button_fixture.h"
#include "files/ini_file.h"
#include "widgets/region_record.h"

namespace kestrova {
namespace {

using testing::ButtonTest;

class LayoutTest : public ButtonTest {
 protected:
  std::filesystem::path File(const char* name) const {
    return std::filesystem::path(folder_.path().toStdString()) / name;
  }
  static std::string Text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  QTemporaryDir folder_;
};

TEST_F(LayoutTest, SavedLayoutLeavesOutStoredDefaultsAndWritesThePropertiesWithoutOne) {
  button_->setObjectName(QStringLiteral("Plain"));
  SaveButtonLayout(File("plain.ini"), {button_}, {});
  const IniFile file(File("plain.ini"));
  for (const char* omitted : {"CaptionTop", "ButtonKind", "ButtonColor", "ShowFocusRGN", "GradientAngle"}) {
    EXPECT_EQ(file.readString("Plain", omitted, "-"), "-") << omitted;
  }
  EXPECT_EQ(file.readString("Plain", "ButtonAngle", "-"), "0");
  EXPECT_EQ(file.readString("Plain", "ButtonWidth", "-"), "75");
  EXPECT_EQ(file.readString("Plain", "ButtonHeight", "-"), "25");
  EXPECT_EQ(file.readString("Plain", "RadiusRatio", "-"), "0.5");
  EXPECT_EQ(file.readString("Plain", "ArcAngle", "-"), "2.0943951023931957");
  EXPECT_EQ(file.readString("Plain", "Left", "-"), "200");
}

TEST_F(LayoutTest, EveryStoredPropertyReadsBackAsItWasWritten) {
  TDOroviButton& b = Button();
  b.setObjectName(QStringLiteral("Busy"));
  b.setText(QStringLiteral("&Turn"));
  b.SetButtonWidth(90);
  b.SetButtonHeight(40);
  b.SetButtonKind(bkPolyStar);
  b.SetPeaksNumber(7);
  b.SetButton3DKind(dk3dBorder);
  b.SetButtonDepth(3);
  b.SetButtonColor(RGBColor(10, 20, 30));
  b.SetButtonColor1(clNone);
  b.SetGradientKind(gkCircular);
  b.SetGradientAngle(300);
  b.SetCaptionTop(9);
  b.SetCaption3dKind(ckPressed);
  b.SetCaptionAngle(-450);
  b.SetRadiusRatio(0.25);
  b.SetRotationPointX(45);
  b.SetRotatedAngle(-30);
  b.SetStringButtonRegion(EncodeRegionString(RegionRecord(QRegion(0, 0, 8, 8))));
  b.SetFontColor(RGBColor(200, 0, 0));
  b.SetButtonAngle(300);
  SaveButtonLayout(File("busy.ini"), {button_}, {});

  QWidget other;
  const std::vector<TDOroviButton*> loaded = LoadButtonLayout(File("busy.ini"), &other, {}).buttons;
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]->objectName(), QStringLiteral("Busy"));
  for (const StoredProperty& property : StoredProperties()) {
    EXPECT_EQ(property.get(*loaded[0]), property.get(b)) << property.name;
  }
  // Read from the file, CaptionTop keeps the alignment written beside it;
  // the position survives the rotation and size properties read meanwhile.
  EXPECT_EQ(loaded[0]->CaptionVAlign(), vaNone);
  EXPECT_EQ(loaded[0]->geometry(), b.geometry());
  EXPECT_EQ(loaded[0]->text(), QStringLiteral("&Turn"));
  EXPECT_EQ(loaded[0]->FontColor(), RGBColor(200, 0, 0));
}

TEST_F(LayoutTest, LoadingSetsOffsetsWithoutSwitchingAlignmentsAndIgnoresBadValues) {
  {
    std::ofstream out(File("hand.ini"), std::ios::binary);
    out << "[One]\r\nLeft=10\r\nTop=20\r\nCaptionTop=2\r\nBitmapLeft=3\r\nButtonAngle=900\r\n"
           "ButtonWidth=60\r\nButtonHeight=25\r\nButtonKind=bkNoSuchKind\r\nPeaksNumber=99\r\nButtonDepth=x\r\n"
           "ButtonColor=$000000FF\r\nRotationCenterFixed=True\r\nMainBitmap=star\r\n";
  }
  ButtonBitmaps bitmaps;
  QImage star(8, 8, QImage::Format_RGB888);
  star.fill(Qt::yellow);
  bitmaps.Add("star", star);
  QWidget other;
  const std::vector<TDOroviButton*> loaded = LoadButtonLayout(File("hand.ini"), &other, bitmaps).buttons;
  ASSERT_EQ(loaded.size(), 1u);
  const TDOroviButton& one = *loaded[0];
  EXPECT_EQ(one.CaptionTop(), 2);
  EXPECT_EQ(one.CaptionVAlign(), vaCenter);
  EXPECT_EQ(one.BitmapHAlign(), haLeft);
  EXPECT_EQ(one.ButtonKind(), bkRect);
  EXPECT_EQ(one.PeaksNumber(), 6);
  EXPECT_EQ(one.ButtonDepth(), 2);
  EXPECT_EQ(one.ButtonColor(), RGBColor(255, 0, 0));
  EXPECT_EQ(one.geometry(), QRect(10, 20, 25, 60));
  EXPECT_EQ(one.MainBitmap().pixelColor(1, 1), QColor(Qt::yellow));
  // Saved again, the named picture keeps its name; a picture of no name is
  // written beside the layout.
  QImage unnamed = star.copy();
  unnamed.setPixelColor(0, 0, Qt::red);
  loaded[0]->SetOnClickBitmap(unnamed);
  SaveButtonLayout(File("again.ini"), {loaded[0]}, bitmaps);
  const IniFile again(File("again.ini"));
  EXPECT_EQ(again.readString("One", "MainBitmap", "-"), "star");
  EXPECT_EQ(again.readString("One", "OnClickBitmap", "-"), "One.OnClickBitmap.png");
  EXPECT_FALSE(QImage(QString::fromStdString(File("One.OnClickBitmap.png").string())).isNull());
  EXPECT_EQ(again.readString("One", "OnEnterBitmap", "-"), "");
}

// A hostile layout: values beyond what a screen can show, words where numbers belong, names that do not
// exist. Each is reported with the file, the section and the key, and leaves its property as it was; the
// values that are valid, the bounds themselves included, are taken.
TEST_F(LayoutTest, BadValuesAreReportedWithFileSectionAndKeyAndTheRestIsRead) {
  {
    std::ofstream out(File("hostile.ini"), std::ios::binary);
    out << "[Huge]\nButtonDepth=2147483647\nButtonWidth=30000\nButtonHeight=30000\nRotatedTime=-5\n"
           "Left=99999999999\nTop=30\nFont.Height=-100000\nCaptionLeft=-5000\nPeaksNumber=21\n"
           "[Words]\nButtonDepth=deep\nButtonKind=bkStar\nTransparent=maybe\nButtonColor=red\n"
           "RadiusRatio=nan\nArcAngle=1e400\nMainBitmap=nowhere.png\nEnabled=yes\nButtonWidth=90px\n"
           "[Edges]\nButtonWidth=2048\nButtonHeight=0\nButtonDepth=-2048\nRotationPointX=2048\n"
           "RotatedTime=0\nFont.Height=-2048\nLeft=-2048\n";
  }
  QWidget other;
  const LoadedLayout layout = LoadButtonLayout(File("hostile.ini"), &other, {});
  const std::string file = File("hostile.ini").string();
  EXPECT_THAT(layout.problems,
              ::testing::ElementsAre(
                  file + ": [Huge] Left=99999999999: out of range (-2048 to 2048); left at 0",
                  ::testing::StartsWith(file + ": [Huge] Font.Height=-100000: out of range (-2048 to 2048)"),
                  file + ": [Huge] ButtonWidth=30000: out of range (0 to 2048); left at 75",
                  file + ": [Huge] ButtonHeight=30000: out of range (0 to 2048); left at 25",
                  file + ": [Huge] CaptionLeft=-5000: out of range (-2048 to 2048); left at 5",
                  file + ": [Huge] ButtonDepth=2147483647: out of range (-2048 to 2048); left at 2",
                  file + ": [Huge] PeaksNumber=21: out of range (3 to 20); left at 6",
                  file + ": [Huge] RotatedTime=-5: out of range (0 to 2147483647); left at 40",
                  file + ": [Words] Enabled=yes: not True or False; left at True",
                  file + ": [Words] ButtonWidth=90px: not a whole number; left at 75",
                  file + ": [Words] ButtonColor=red: not a colour (clBtnFace, clBtnShadow, clWindowText, clNone, "
                         "or $ and 8 hex digits); left at clBtnFace",
                  file + ": [Words] ButtonKind=bkStar: not one of bkRect, bkRoundRect, bkElliptic, bkPoly, "
                         "bkPolyStar, bkArc, bkDonut, bkUser, bkArrow, bkArrow1, bkArrow2, bkCross, bkCutRect, "
                         "bkCross1, bkOval; left at bkRect",
                  file + ": [Words] ButtonDepth=deep: not a whole number; left at 2",
                  file + ": [Words] Transparent=maybe: not True or False; left at False",
                  file + ": [Words] RadiusRatio=nan: out of range (0 to 1); left at 0.5",
                  file + ": [Words] ArcAngle=1e400: out of range (0.01 to 6.283185307179586); left at "
                         "2.0943951023931957",
                  file + ": [Words] MainBitmap=nowhere.png: neither a picture's name nor a picture file"));
  ASSERT_EQ(layout.buttons.size(), 3u);
  const TDOroviButton& huge = *layout.buttons[0];
  EXPECT_EQ(huge.ButtonDepth(), 2);
  EXPECT_EQ(huge.BoxSize(), QSize(75, 25));
  EXPECT_EQ(huge.FaceImage().size(), QSize(75, 25));
  EXPECT_EQ(huge.RotatedTime(), 40);
  EXPECT_EQ(huge.pos(), QPoint(0, 30));
  EXPECT_TRUE(layout.buttons[1]->isEnabled());
  const TDOroviButton& edges = *layout.buttons[2];
  EXPECT_EQ(edges.ButtonWidth(), 2048);
  EXPECT_EQ(edges.ButtonHeight(), 0);
  EXPECT_EQ(edges.ButtonDepth(), -2048);
  EXPECT_EQ(edges.RotationPointX(), 2048);
  EXPECT_EQ(edges.RotatedTime(), 0);
  EXPECT_EQ(edges.font().pixelSize(), 2048);
  EXPECT_EQ(edges.pos(), QPoint(-2048, 0));
}

// A value longer than a message line shows is cut, and control characters in it become '?'.
TEST_F(LayoutTest, ReportedValuesAreCutAndTheirControlCharactersReplaced) {
  {
    std::ofstream out(File("long.ini"), std::ios::binary);
    out << "[One]\nButtonDepth=" << std::string(50, '7') << "\nButtonKind=a\tb\n";
  }
  QWidget other;
  const LoadedLayout layout = LoadButtonLayout(File("long.ini"), &other, {});
  ASSERT_EQ(layout.problems.size(), 2u) << ::testing::PrintToString(layout.problems);
  // In the order of the stored properties: the kind before the depth.
  EXPECT_THAT(layout.problems[0], ::testing::HasSubstr("ButtonKind=a?b: not one of"));
  EXPECT_THAT(layout.problems[1], ::testing::HasSubstr("ButtonDepth=" + std::string(40, '7') + "...: out of range"));
}

// Pictures on a save: a picture of the given ones is written by its name, also when the button keeps a copy of
// it (GradientBitmap); another one goes into a file whose name the file system takes, whatever the section is
// called, and the saved layout reads back without a problem.
TEST_F(LayoutTest, SavedPicturesAreNamedOrWrittenUnderNamesTheFileSystemTakes) {
  ButtonBitmaps bitmaps;
  QImage row(4, 1, QImage::Format_RGB888);
  row.fill(Qt::cyan);
  bitmaps.Add("row", row);
  QImage glyph(8, 8, QImage::Format_RGB888);
  glyph.fill(Qt::yellow);
  Button().setObjectName(QStringLiteral("a/b\tc"));
  Button().SetGradientBitmap(row);
  Button().SetOnClickBitmap(glyph);
  SaveButtonLayout(File("pictures.ini"), {button_}, bitmaps);
  const IniFile saved(File("pictures.ini"));
  EXPECT_EQ(saved.readString("a/b\tc", "GradientBitmap", "-"), "row");
  EXPECT_EQ(saved.readString("a/b\tc", "OnClickBitmap", "-"), "a_b_c.OnClickBitmap.png");
  QWidget other;
  const LoadedLayout layout = LoadButtonLayout(File("pictures.ini"), &other, bitmaps);
  EXPECT_THAT(layout.problems, ::testing::IsEmpty());
  ASSERT_EQ(layout.buttons.size(), 1u);
  EXPECT_EQ(layout.buttons[0]->OnClickBitmap().pixelColor(3, 3), QColor(Qt::yellow));
  // A folder that cannot take the picture is reported.
  EXPECT_THROW(SaveButtonLayout(File("missing/pictures.ini"), {button_}, bitmaps), EIniFileError);
}

}  // namespace
}  // namespace kestrova
