// The terminal front end's run: the options, the settings, and the mode they ask for.
#include "cli/cli_session.h"

#include <exception>
#include <utility>

#include "cli/cli_ping.h"
#include "cli/console_printer.h"
#include "cli/console_run.h"
#include "cli/fleet_run.h"
#include "cli/terminal.h"
#include "net/errors.h"

namespace kestrova {

namespace {

// --ping: the window's Ping run against the host of --host or the settings.
int RunPingMode(const CliOptions& options, const CliEnvironment& environment) {
  const std::string host = options.host.value_or(ReadCliSettings(options, environment).values.address);
  const ControlCharacters control =
      environment.outputIsTerminal ? ControlCharacters::escape : ControlCharacters::passThrough;
  PrintingConsoleLines console(environment.output, control);
  try {
    RunPing(host, console);
  } catch (const std::exception& error) {
    console.WritePartial();
    if (console.CurrentLineStarted()) console.WriteRaw("\n");
    // A name that was not found is named in the message already.
    const bool named = dynamic_cast<const EIdHostLookupError*>(&error) != nullptr;
    ReportCliError(environment, std::string(error.what()) + (named ? "" : " (ping " + host + ")"));
    return kExitFailure;
  }
  console.WriteRaw("\n");
  return kExitSuccess;
}

}  // namespace

int RunCli(const std::vector<std::string>& arguments, const CliEnvironment& environment) {
  const CliCommandLine commandLine = ParseCliArguments(arguments);
  if (commandLine.action == CliAction::showHelp) {
    WriteAllIgnoringFailure(environment.output, CliHelpText());
    return kExitSuccess;
  }
  if (commandLine.action == CliAction::fail) {
    ReportCliError(environment, commandLine.error + "\n(--help lists the options)");
    return kExitFailure;
  }
  try {
    if (commandLine.options.Fleet()) return RunFleet(commandLine.options, environment);
    if (commandLine.options.ping) return RunPingMode(commandLine.options, environment);
    return RunConsole(commandLine.options, environment);
  } catch (const std::exception& error) {
    ReportCliError(environment, error.what());
    return kExitFailure;
  }
}

}  // namespace kestrova
