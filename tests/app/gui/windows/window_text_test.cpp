// The window's text drawn with the Windows platform plugin (under wine on a
// virtual display): every field that holds text shows it, in a font the
// system has. On the offscreen platform the test reports itself skipped.
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <cstdlib>

#include "support/window_fixture.h"

namespace kestrova::testing {
namespace {

class WindowTextTest : public WindowTest {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("windows")) {
      GTEST_SKIP() << "needs the Windows platform plugin (QT_QPA_PLATFORM=windows on a display), not "
                   << QGuiApplication::platformName().toStdString();
    }
  }
};

// The pixels of the control's picture that stand out from its background
// (the colour at its middle near the right edge, where no text reaches).
int Ink(QWidget& control) {
  const QImage image = control.grab().toImage();
  const QColor background = image.pixelColor(image.width() - 4, image.height() / 2);
  int ink = 0;
  for (int y = 3; y < image.height() - 3; ++y) {
    for (int x = 3; x < image.width() / 2; ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (std::abs(pixel.lightness() - background.lightness()) > 80) ++ink;
    }
  }
  return ink;
}

TEST_F(WindowTextTest, FieldsShowTheirTextInAnInstalledFont) {
  Open("[Kestrova]\r\nIP=127.0.0.1\r\nPort=2000\r\n");
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {{"Edit_IP", "127.0.0.1"}, {"Edit_Port", "2000"}, {"Edit1", "listplayers();"}};
  for (const Case& c : cases) {
    auto* field = Control<QLineEdit>(c.name);
    ASSERT_NE(field, nullptr);
    field->setText(QString::fromLatin1(c.text));
    // A family the system lists, not a stand-in that its fallback picked.
    const QString family = QFontInfo(field->font()).family();
    EXPECT_TRUE(QFontDatabase::families().contains(family)) << c.name << " is drawn in " << family.toStdString();
    EXPECT_GT(Ink(*field), 20) << c.name << " shows no text";
  }
  EXPECT_GT(Ink(*Control<QLabel>("Edit_IPLabel")), 20) << "the Server IP caption";
}

}  // namespace
}  // namespace kestrova::testing
