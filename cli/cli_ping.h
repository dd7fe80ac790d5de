// The window's Ping run in the terminal front end: ten echoes and the report lines.
#pragma once

#include <string>

#include "cli/console_printer.h"

namespace kestrova {

// Sends kPingEchoes ICMP echo requests to host, one after the other, each
// waiting up to kPingReceiveTimeoutMs for its reply, and adds to console the
// lines the window's Ping button adds to its console pane: each reply line
// with a CR (so an empty line follows it), then the average line (or
// "Timeout.") and the packet-loss line. Completed lines are written as each
// echo ends. Raises what the echo client raises (EIdInvalidSocket "Cannot
// allocate socket." without permission to open raw sockets, the resolver's
// error for a host that does not resolve, ...); the lines of the echoes
// before the failure are written by then, the closing lines are not added.
// Blocks the calling thread for up to ten times the echo wait.
void RunPing(const std::string& host, PrintingConsoleLines& console);

}  // namespace kestrova
