// kestrova-demo-server: runs the demo console server with the options of its command line.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/demo_server.h"

namespace {

// Set only while a SignalTarget lives. The handler copies it once into a local, so the null check
// and the call use the same pointer even if it is cleared in between.
kestrova::demo::DemoServer* volatile runningServer = nullptr;

extern "C" void StopOnSignal(int) {
  kestrova::demo::DemoServer* server = runningServer;
  if (server != nullptr) server->Stop();
}

// Lets the signal handlers reach the server while it exists.
class SignalTarget {
 public:
  explicit SignalTarget(kestrova::demo::DemoServer& server) {
    runningServer = &server;
    std::signal(SIGINT, StopOnSignal);
    std::signal(SIGTERM, StopOnSignal);
  }
  // Default handling comes back before the pointer is cleared, so a signal arriving during
  // teardown ends the process instead of calling Stop on a server about to be destroyed.
  ~SignalTarget() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    runningServer = nullptr;
  }
};

}  // namespace

// Exit status 0 after help or a stop by signal, 2 for a bad command line, 1 when binding,
// listening or Run throws.
int main(int argc, char** argv) {
  using namespace kestrova::demo;
  const ParsedCommandLine parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.action == CommandLineAction::ShowHelp) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (parsed.action == CommandLineAction::Fail) {
    std::fprintf(stderr, "kestrova-demo-server: %s\n(--help lists the options)\n", parsed.error.c_str());
    return 2;
  }
  try {
    IgnoreBrokenPipe();
    DemoServer server(parsed.options);
    // Declared after the server, so it is destroyed first and the handlers are detached before the
    // server goes away.
    const SignalTarget signalTarget(server);
    // Printed only after the constructor has bound the port, so with --port 0 it shows the port
    // actually chosen; the flush lets a reader on a pipe see it before Run blocks.
    std::printf("listening on %s:%u\n", parsed.options.bindAddress.c_str(), static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    server.Run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kestrova-demo-server: %s\n", error.what());
    return 1;
  }
  return 0;
}
