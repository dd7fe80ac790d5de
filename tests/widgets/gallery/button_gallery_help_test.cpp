// The gallery program's help, asked for without a display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace kestrova {
namespace {

using ::testing::HasSubstr;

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

}  // namespace
}  // namespace kestrova
