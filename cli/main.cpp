// kestrova-cli: the telnet admin console in a terminal; all logic lives in kestrova_cli_lib.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli_session.h"

int main(int argc, char** argv) {
  kestrova::CliEnvironment environment;
  environment.outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  environment.inputIsTerminal = ::isatty(STDIN_FILENO) == 1;
  std::error_code error;
  environment.programPath = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error && argc > 0) environment.programPath = std::filesystem::absolute(argv[0], error);
  return kestrova::RunCli(std::vector<std::string>(argv + 1, argv + argc), environment);
}
