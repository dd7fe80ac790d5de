// The gallery program's help, asked for without a display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/command_run.h"

namespace kestrova {
namespace {

using ::testing::HasSubstr;

using testsupport::CommandRun;
using testsupport::RunCommand;

// Without a display (no X, no Wayland, no platform named) the help is still printed.
TEST(ButtonGallery, HelpNeedsNoDisplay) {
  const std::string program = std::string(KESTROVA_BINARY_DIR) + "/bin/kestrova-buttons";
  const CommandRun help =
      RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + program + "' --help 2>&1");
  EXPECT_EQ(help.status, 0) << help.output;
  EXPECT_THAT(help.output, HasSubstr("--layout FILE"));
  EXPECT_THAT(help.output, HasSubstr("from 0 to 2048 pixels"));
}

}  // namespace
}  // namespace kestrova
