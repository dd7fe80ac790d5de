// The window program's --help and --version, answered by the built program
// without a display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/command_run.h"

namespace kestrova {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using testsupport::CommandRun;
using testsupport::RunCommand;

// The built program, run with no display at all (no X, no Wayland, no
// platform named); a window that started after all is stopped by timeout.
std::string WithoutDisplay(const std::string& arguments) {
  const std::string program = std::string(KESTROVA_BINARY_DIR) + "/bin/kestrova";
  return "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 '" + program + "' " + arguments;
}

TEST(WindowProgram, HelpAndVersionNeedNoDisplay) {
  for (const char* option : {"--help", "-h", "-platform xcb --help"}) {
    const CommandRun help = RunCommand(WithoutDisplay(option) + " 2>&1");
    EXPECT_EQ(help.status, 0) << option << ": " << help.output;
    EXPECT_THAT(help.output, StartsWith("Usage: kestrova ")) << option;
    EXPECT_THAT(help.output, HasSubstr("-platform NAME")) << option;
    // The settings file of this run: beside the built program, whose folder is writable.
    EXPECT_THAT(help.output, HasSubstr("Settings file: " + std::string(KESTROVA_BINARY_DIR) + "/bin/kestrova.ini\n"))
        << option;
  }
  const CommandRun version = RunCommand(WithoutDisplay("--version") + " 2>&1");
  EXPECT_EQ(version.status, 0) << version.output;
  EXPECT_EQ(version.output, std::string("kestrova ") + KESTROVA_VERSION + "\n");
}

// An answer that cannot be written is a failure, told on standard error.
TEST(WindowProgram, HelpThatCannotBeWrittenFails) {
  for (const char* option : {"--help", "--version"}) {
    const CommandRun run = RunCommand(WithoutDisplay(option) + " 2>&1 >/dev/full");
    EXPECT_EQ(run.status, 1) << option << ": " << run.output;
    EXPECT_THAT(run.output, HasSubstr("cannot write to standard output")) << option;
  }
}

}  // namespace
}  // namespace kestrova
