// kestrova-cli: the telnet admin console in a terminal; all logic lives in kestrova_cli_lib.
#include <string>
#include <vector>

#include "cli/cli_session.h"
#include "cli/terminal.h"

int main(int argc, char** argv) {
  kestrova::UseTerminalEncoding();
  kestrova::PrepareStandardStreams();
  kestrova::CliEnvironment environment;
  environment.outputIsTerminal = kestrova::IsTerminal(environment.output);
  environment.inputIsTerminal = kestrova::IsTerminal(environment.input);
  environment.programPath = kestrova::OwnProgramPath(argc > 0 ? argv[0] : nullptr);
  return kestrova::RunCli(std::vector<std::string>(argv + 1, argv + argc), environment);
}
