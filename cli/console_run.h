// One run of kestrova-cli against a console server.
#pragma once

#include "cli/cli_environment.h"
#include "cli/cli_options.h"

namespace kestrova {

// Connects to the server of options (and the settings), sends --exec's
// commands or the lines of standard input, prints what the server sends and
// returns the exit status (see RunCli). Runs in the main thread, the one
// that drains MainThreadQueue: this function drains it while connected.
// Raises what the run's set-up raises.
int RunConsole(const CliOptions& options, const CliEnvironment& environment);

}  // namespace kestrova
