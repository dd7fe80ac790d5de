// The terminal front end's run: the options, the settings, and the mode they ask for.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_environment.h"

namespace kestrova {

// Runs kestrova-cli with the arguments (without the program name) and
// returns its exit status: 0 normal end, 2 could not connect, 1 any other
// failure (messages on the error descriptor). Runs in the main thread, the
// one that drains MainThreadQueue: this function drains it while connected.
// Raises nothing.
int RunCli(const std::vector<std::string>& arguments, const CliEnvironment& environment);

}  // namespace kestrova
