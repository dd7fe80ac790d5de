// The layout file's pictures from special files (a named pipe, a device):
// refused, not read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>

#include "button_fixture.h"
#include "widgets/button_layout.h"

namespace kestrova {
namespace {

using testing::ButtonTest;

class SpecialFileLayoutTest : public ButtonTest {
 protected:
  std::filesystem::path File(const char* name) const {
    return std::filesystem::path(folder_.path().toStdString()) / name;
  }
  QTemporaryDir folder_;
};

// A picture named by a pipe would be read for ever (no one writes to it): only plain files are read.
TEST_F(SpecialFileLayoutTest, PicturesAreReadOnlyFromPlainFiles) {
  ASSERT_EQ(mkfifo(File("pipe").c_str(), 0600), 0);
  {
    std::ofstream out(File("pipe.ini"), std::ios::binary);
    out << "[One]\nMainBitmap=pipe\nOnEnterBitmap=/dev/zero\n";
  }
  QWidget other;
  const LoadedLayout layout = LoadButtonLayout(File("pipe.ini"), &other, {});
  EXPECT_THAT(layout.problems,
              ::testing::ElementsAre(::testing::HasSubstr("[One] MainBitmap=pipe: neither a picture's name nor"),
                                     ::testing::HasSubstr("[One] OnEnterBitmap=/dev/zero: neither")));
}

}  // namespace
}  // namespace kestrova
