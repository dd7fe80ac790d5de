// The demo console server: command-line options and a poll-driven loop serving many sessions on one thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/demo_socket.h"

namespace kestrova::demo {

struct DemoServerOptions {
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 2000;  // 0: any free port
  // Non-zero: every new client gets the greeting and this many megabytes of
  // console lines, then the server closes the connection.
  std::uint64_t floodMegabytes = 0;
  // Further clients are told "Server full." and closed.
  std::size_t maxClients = 64;
  // Non-empty: every client is asked for this password (with the server
  // echoing, as consoles do) before its commands are accepted.
  std::string password{};
};

enum class CommandLineAction { Serve, ShowHelp, Fail };

struct ParsedCommandLine {
  CommandLineAction action = CommandLineAction::Serve;
  DemoServerOptions options;
  std::string error;  // for Fail
};

// Reads --port N, --bind ADDRESS, --flood-mb N, --max-clients N, --password
// SECRET and --help
// (also -h). Never raises: a bad option gives action Fail with a message.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text --help prints.
std::string HelpText();

// Serves console sessions until Stop. Construction binds and listens, so the
// port is known (and taken) before Run starts.
class DemoServer {
 public:
  // Raises std::invalid_argument for a bad bind address and std::system_error
  // when the port cannot be bound.
  explicit DemoServer(DemoServerOptions options);
  ~DemoServer();
  DemoServer(const DemoServer&) = delete;
  DemoServer& operator=(const DemoServer&) = delete;

  // The port the server listens on (the chosen one when asked for port 0).
  std::uint16_t Port() const { return port_; }

  // Runs the loop on the calling thread until Stop; closes every client
  // connection before it returns. A client's failure never ends the loop.
  // Raises std::system_error only when waiting itself fails.
  void Run();

  // Asks Run to return. Any thread; also safe in a signal handler.
  void Stop();

  // Number of clients connected now. Any thread.
  std::size_t ClientCount() const { return clientCount_.load(); }

 private:
  struct Client;

  using Clock = std::chrono::steady_clock;

  void AcceptClients();
  void ReadFrom(Client& client);
  void WriteTo(Client& client);
  void FinishIfDone(Client& client);
  int WaitTimeout() const;

  DemoServerOptions options_;
  Descriptor listener_;
  std::uint16_t port_ = 0;
  Waker waker_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<std::size_t> clientCount_{0};
  Clock::time_point acceptPausedUntil_{};
  std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace kestrova::demo
