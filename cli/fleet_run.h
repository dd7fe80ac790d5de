// A run of kestrova-cli against several servers at once: --exec's commands on each, their output lines under the
// servers' names.
#pragma once

#include "cli/cli_environment.h"
#include "cli/cli_options.h"

namespace kestrova {

// Reads the servers of options (--servers files, then every --host, in
// order), runs --exec's commands on each with at most options.parallel
// connections open at once, each bounded by --timeout, and prints every line
// a server sends as "name| line", whole lines at a time. Afterwards writes a
// line on the error descriptor for each server that failed, and returns the
// worst of the servers' exit statuses (see WorseExitStatus): kExitFailure for
// a servers file or --host that cannot be used. Runs in the main thread, the
// one that drains MainThreadQueue, and drains it while servers are
// connected. Raises what the run's set-up raises.
int RunFleet(const CliOptions& options, const CliEnvironment& environment);

}  // namespace kestrova
