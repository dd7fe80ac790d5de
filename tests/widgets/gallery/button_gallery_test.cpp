// The gallery's window from a hostile layout file, and its help without a display.
#include "widgets/gallery/button_gallery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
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

// The output and exit status of a command run by the shell.
struct CommandRun {
  std::string output;
  int status = -1;
};

CommandRun RunCommand(const std::string& command) {
  CommandRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, read);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Without a display (no X, no Wayland, no platform named) the help is still printed.
TEST(ButtonGallery, HelpNeedsNoDisplay) {
  const std::string program = std::string(KESTROVA_BINARY_DIR) + "/bin/kestrova-buttons";
  const CommandRun help =
      RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + program + "' --help 2>&1");
  EXPECT_EQ(help.status, 0) << help.output;
  EXPECT_THAT(help.output, HasSubstr("--layout FILE"));
  EXPECT_THAT(help.output, HasSubstr("from 0 to 2048 pixels"));
}

// The layout shown when none is named: beside the program (a build tree) before
// ../share/kestrova/ (an installed program), nothing when neither holds one.
TEST(ButtonGallery, DefaultLayoutBesideTheProgramThenInItsShareFolder) {
  struct Case {
    const char* name;
    bool beside;
    bool shared;
    const char* expected;  // relative to the fixture's folder; empty: none
  };
  const Case cases[] = {
      {"beside only", true, false, "bin/kestrova-buttons.ini"},
      {"installed", false, true, "share/kestrova/kestrova-buttons.ini"},
      {"both", true, true, "bin/kestrova-buttons.ini"},
      {"neither", false, false, ""},
  };
  for (const Case& c : cases) {
    const testsupport::TemporaryFolder folder;
    std::filesystem::create_directories(folder.Path() / "bin");
    std::filesystem::create_directories(folder.Path() / "share" / "kestrova");
    if (c.beside) folder.Write("bin/kestrova-buttons.ini", "[A]\n");
    if (c.shared) folder.Write("share/kestrova/kestrova-buttons.ini", "[B]\n");
    // A folder of that name is no layout file.
    if (!c.beside) std::filesystem::create_directory(folder.Path() / "bin" / "kestrova-buttons.ini");
    const std::filesystem::path expected =
        *c.expected == '\0' ? std::filesystem::path() : (folder.Path() / c.expected).lexically_normal();
    EXPECT_EQ(DefaultButtonLayout(folder.Path() / "bin"), expected) << c.name;
  }
}

}  // namespace
}  // namespace kestrova
