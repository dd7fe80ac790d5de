// The layout file: stored defaults left out, a round trip of every property, and loading as a form loads.
#include "widgets/button_layout.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "app/ini_file.h"
#include "button_fixture.h"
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
  const std::vector<TDOroviButton*> loaded = LoadButtonLayout(File("busy.ini"), &other, {});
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
  const std::vector<TDOroviButton*> loaded = LoadButtonLayout(File("hand.ini"), &other, bitmaps);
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
  loaded[0]->SetOnClickBitmap(star.copy());
  SaveButtonLayout(File("again.ini"), {loaded[0]}, bitmaps);
  const IniFile again(File("again.ini"));
  EXPECT_EQ(again.readString("One", "MainBitmap", "-"), "star");
  EXPECT_EQ(again.readString("One", "OnClickBitmap", "-"), "One.OnClickBitmap.png");
  EXPECT_FALSE(QImage(QString::fromStdString(File("One.OnClickBitmap.png").string())).isNull());
  EXPECT_EQ(again.readString("One", "OnEnterBitmap", "-"), "");
}

}  // namespace
}  // namespace kestrova
