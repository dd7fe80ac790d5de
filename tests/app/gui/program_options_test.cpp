// The window program's --help and --version: found among Qt's options, and
// answered by the built program without a display.
#include "app/gui/program_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(FindInformationOption, AmongQtOptions) {
  struct Case {
    std::vector<const char*> arguments;  // after the program's name
    InformationOption expected;
  };
  const Case cases[] = {
      {{}, InformationOption::none},
      {{"--help"}, InformationOption::help},
      {{"-h"}, InformationOption::help},
      {{"--version"}, InformationOption::version},
      {{"-platform", "offscreen", "--help"}, InformationOption::help},
      {{"--version", "--help"}, InformationOption::version},
      // Options the window does not know go to Qt; so do the values of Qt's options.
      {{"--unknown", "-reverse"}, InformationOption::none},
      {{"-help"}, InformationOption::none},
      {{"-style", "--help"}, InformationOption::none},
      {{"--stylesheet", "-h", "--version"}, InformationOption::version},
      {{"-display", ":1", "-platform", "xcb"}, InformationOption::none},
      // A value option at the end has nothing to skip.
      {{"-platform"}, InformationOption::none},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"kestrova"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::string shown;
    for (const char* argument : c.arguments) shown += std::string(argument) + " ";
    EXPECT_EQ(FindInformationOption(static_cast<int>(argv.size()), argv.data()), c.expected) << shown;
  }
}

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
