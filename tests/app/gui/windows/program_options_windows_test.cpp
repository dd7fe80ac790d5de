// kestrova.exe --help and --version on Windows, where the window is a GUI
// program: run with standard output redirected, as a script or a console
// window with "> file" runs it, the answer goes there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/command_run.h"

namespace kestrova {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using testsupport::CommandRun;

// Runs the built kestrova.exe with arguments through the command processor,
// standard output (and error) into a pipe.
CommandRun RunWindowProgram(const std::string& arguments) {
  std::string program = std::string(KESTROVA_BINARY_DIR) + "/bin/kestrova.exe";
  for (char& c : program) {
    if (c == '/') c = '\\';
  }
  // cmd /c strips the outer quotes of its line; the program's own stay.
  const std::string command = "\"\"" + program + "\" " + arguments + " 2>&1\"";
  return testsupport::RunCommand(command);
}

TEST(WindowProgramOnWindows, HelpAndVersionGoToRedirectedOutput) {
  const CommandRun help = RunWindowProgram("--help");
  EXPECT_EQ(help.status, 0) << help.output;
  EXPECT_THAT(help.output, StartsWith("Usage: kestrova "));
  // The Windows choices: its platforms, the settings under %APPDATA%, no X server, no manual page.
  EXPECT_THAT(help.output, HasSubstr("windows or offscreen"));
  EXPECT_THAT(help.output, HasSubstr("%APPDATA%\\kestrova\\kestrova.ini"));
  EXPECT_THAT(help.output, Not(HasSubstr("X server")));
  EXPECT_THAT(help.output, Not(HasSubstr("man kestrova")));
  // The settings file of this run, beside the built program, written as Windows writes paths, and the
  // lines ended as Windows ends them (text mode).
  EXPECT_THAT(help.output, HasSubstr("\\bin\\kestrova.ini\r\n"));

  const CommandRun version = RunWindowProgram("--version");
  EXPECT_EQ(version.status, 0) << version.output;
  EXPECT_EQ(version.output, std::string("kestrova ") + KESTROVA_VERSION + "\r\n");
}

}  // namespace
}  // namespace kestrova
