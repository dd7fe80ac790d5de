// The demo console server's loop: accepts clients, reads their commands, writes answers and floods without blocking.
#include "tools/demo_server.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "text/text.h"
#include "tools/demo_session.h"

namespace kestrova::demo {
namespace {

constexpr std::size_t kReadSize = 16 * 1024;
// A client whose unsent output reaches this is not read until it takes some:
// a client that sends commands but never reads cannot make the server grow.
constexpr std::size_t kOutputBackpressure = 1024 * 1024;
// Most bytes written to one client per loop turn, so that a fast flood
// reader does not starve the others.
constexpr std::size_t kWriteBudget = 1024 * 1024;
// Flood lines are made in chunks of this many bytes (whole lines).
constexpr std::size_t kFloodChunk = 3200 * kFloodLineLength;
// How long a closing connection may take to send its end of stream.
constexpr auto kDrainTime = std::chrono::seconds(5);
// Pause after the system refused to accept (out of descriptors).
constexpr auto kAcceptPause = std::chrono::seconds(1);

// The whole text as a decimal number (see parseDecimal) from 0 to maximum.
bool ParseNumber(const std::string& text, std::uint64_t maximum, std::uint64_t& value) {
  const std::optional<std::int64_t> number = parseDecimal(text, 0, static_cast<std::int64_t>(maximum));
  if (number) value = static_cast<std::uint64_t>(*number);
  return number.has_value();
}

}  // namespace

struct DemoServer::Client {
  Descriptor socket;
  DemoSession session;
  std::string output;
  std::size_t sent = 0;
  bool closeWhenSent = false;  // quit, or the end of a --flood-mb flood
  bool draining = false;       // end of stream sent; reading until the peer closes
  Clock::time_point drainDeadline{};
  bool gone = false;

  std::size_t Unsent() const { return output.size() - sent; }
  bool HasWork() const { return Unsent() > 0 || session.PendingFlood() > 0 || session.HasWaitingInput(); }
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  auto fail = [&](std::string message) {
    parsed.action = CommandLineAction::Fail;
    parsed.error = std::move(message);
    return parsed;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option == "--help" || option == "-h") {
      parsed.action = CommandLineAction::ShowHelp;
      return parsed;
    }
    if (option != "--port" && option != "--bind" && option != "--flood-mb" && option != "--max-clients" &&
        option != "--password") {
      return fail("unknown option: " + option);
    }
    if (i + 1 >= arguments.size()) return fail(option + " needs a value");
    const std::string& value = arguments[++i];
    std::uint64_t number = 0;
    if (option == "--bind") {
      parsed.options.bindAddress = value;
    } else if (option == "--password") {
      if (value.empty()) return fail("--password expects a non-empty password");
      parsed.options.password = value;
    } else if (option == "--port") {
      if (!ParseNumber(value, kHighestPort, number)) {
        return fail("--port expects a number from 0 to " + std::to_string(kHighestPort) + ", not " + value);
      }
      parsed.options.port = static_cast<std::uint16_t>(number);
    } else if (option == "--flood-mb") {
      if (!ParseNumber(value, kMaxFloodMegabytes, number)) {
        return fail("--flood-mb expects a number from 0 to " + std::to_string(kMaxFloodMegabytes) + ", not " + value);
      }
      parsed.options.floodMegabytes = number;
    } else {
      if (!ParseNumber(value, 1024, number) || number == 0) {
        return fail("--max-clients expects a number from 1 to 1024, not " + value);
      }
      parsed.options.maxClients = static_cast<std::size_t>(number);
    }
  }
  return parsed;
}

std::string HelpText() {
  return "Usage: kestrova-demo-server [options]\n"
         "A small telnet console server for trying Kestrova: it asks for the\n"
         "terminal type, offers echo, prints a banner and answers script calls\n"
         "such as listplayers(); echo(\"text\"); fun(); base(); modchooser(\"name\");\n"
         "exec(\"scripts/file.cs\"); flood(megabytes); quit(); (help(); lists them).\n"
         "\n"
         "Options:\n"
         "  --port N         TCP port to listen on (default 2000; 0 picks a free port)\n"
         "  --bind ADDRESS   IPv4 address to listen on (default 127.0.0.1)\n"
         "  --flood-mb N     send every new client N megabytes (N x 1,000,000 bytes)\n"
         "                   of 80-byte console lines after the banner, then close\n"
         "  --max-clients N  clients served at once (default 64)\n"
         "  --password SECRET  ask every client for SECRET (\"Password:\", with the\n"
         "                   server echoing) before accepting its commands\n"
         "  -h, --help       show this text\n"
         "\n"
         "Prints \"listening on ADDRESS:PORT\" once it accepts connections; stops on\n"
         "SIGINT or SIGTERM.\n";
}

DemoServer::DemoServer(DemoServerOptions options)
    : options_(std::move(options)),
      listener_(OpenListener(options_.bindAddress, options_.port)),
      port_(LocalPort(listener_)) {}

DemoServer::~DemoServer() = default;

void DemoServer::Stop() {
  stopRequested_.store(true);
  waker_.Wake();
}

void DemoServer::Run() {
  std::vector<Watch> watches;
  while (!stopRequested_.load()) {
    const bool accepting = Clock::now() >= acceptPausedUntil_;
    watches.clear();
    watches.push_back({waker_.ReadFd(), true, false});
    watches.push_back({accepting ? listener_.Get() : -1, true, false});  // poll skips fd -1
    for (const auto& client : clients_) {
      // Input waiting behind a flood is not added to: at most one read waits.
      const bool wantRead = client->draining || (!client->closeWhenSent && !client->session.HasWaitingInput() &&
                                                 client->Unsent() < kOutputBackpressure);
      watches.push_back({client->socket.Get(), wantRead, !client->draining && client->HasWork()});
    }

    WaitForEvents(watches, WaitTimeout());

    if (watches[0].readable) waker_.Drain();
    if (stopRequested_.load()) break;
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      Client& client = *clients_[i];
      const Watch& watch = watches[i + 2];
      if (watch.readable && watch.wantRead) ReadFrom(client);
      if (!client.gone && !client.draining && client.HasWork()) WriteTo(client);
      if (!client.gone) FinishIfDone(client);
    }
    const auto removed = std::erase_if(clients_, [](const auto& client) { return client->gone; });
    if (removed > 0) acceptPausedUntil_ = {};
    if (watches[1].readable) AcceptClients();
    clientCount_.store(clients_.size());
  }
  clients_.clear();
  clientCount_.store(0);
}

int DemoServer::WaitTimeout() const {
  Clock::time_point wakeAt = Clock::time_point::max();
  if (Clock::now() < acceptPausedUntil_) wakeAt = acceptPausedUntil_;
  for (const auto& client : clients_) {
    if (client->draining) wakeAt = std::min(wakeAt, client->drainDeadline);
  }
  if (wakeAt == Clock::time_point::max()) return -1;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(wait, 0, std::numeric_limits<int>::max()));
}

void DemoServer::AcceptClients() {
  while (true) {
    AcceptResult accepted = AcceptClient(listener_);
    if (accepted.status == AcceptStatus::NonePending) return;
    if (accepted.status == AcceptStatus::Failed) {
      acceptPausedUntil_ = Clock::now() + kAcceptPause;
      return;
    }
    if (clients_.size() >= options_.maxClients) {
      SendSome(accepted.client, "Server full.\r\n");
      continue;  // closed as it goes out of scope
    }
    auto client = std::make_unique<Client>();
    client->socket = std::move(accepted.client);
    client->output = DemoSession::Greeting();
    if (!options_.password.empty()) client->session.RequirePassword(options_.password, client->output);
    if (options_.floodMegabytes > 0) {
      client->session.StartFlood(options_.floodMegabytes);
      client->closeWhenSent = true;
    }
    WriteTo(*client);
    if (!client->gone) FinishIfDone(*client);
    if (!client->gone) clients_.push_back(std::move(client));
  }
}

void DemoServer::ReadFrom(Client& client) {
  char buffer[kReadSize];
  const IoResult result = ReceiveSome(client.socket, buffer, sizeof buffer);
  switch (result.status) {
    case IoStatus::Transferred:
      if (!client.draining && !client.closeWhenSent) {
        client.session.Receive(std::string_view(buffer, result.bytes), client.output);
      }
      break;
    case IoStatus::WouldBlock:
      break;
    case IoStatus::Closed:
    case IoStatus::Failed:
      client.gone = true;
      break;
  }
}

void DemoServer::WriteTo(Client& client) {
  std::size_t budget = kWriteBudget;
  while (budget > 0) {
    if (client.Unsent() == 0) {
      client.output.clear();
      client.sent = 0;
      if (client.session.PendingFlood() > 0) {
        client.session.ProduceFlood(client.output, kFloodChunk);
      } else if (client.session.HasWaitingInput()) {
        client.session.Continue(client.output);  // answers, a new flood, or nothing left
        continue;
      } else {
        return;
      }
    }
    const std::string_view unsent = std::string_view(client.output).substr(client.sent, budget);
    const IoResult result = SendSome(client.socket, unsent);
    if (result.status == IoStatus::WouldBlock) return;
    if (result.status != IoStatus::Transferred) {
      client.gone = true;  // reset or broken pipe: the client left
      return;
    }
    client.sent += result.bytes;
    budget -= result.bytes;
  }
  if (client.Unsent() == 0) {
    client.output.clear();
    client.sent = 0;
  }
}

void DemoServer::FinishIfDone(Client& client) {
  if (client.draining) {
    if (Clock::now() >= client.drainDeadline) client.gone = true;
    return;
  }
  if (client.session.QuitRequested()) client.closeWhenSent = true;
  if (client.closeWhenSent && !client.HasWork()) {
    // End of stream first, then wait for the client to close: closing at once
    // with unread client bytes would reset the connection and could destroy
    // output still on its way.
    ShutdownSending(client.socket);
    client.draining = true;
    client.drainDeadline = Clock::now() + kDrainTime;
  }
}

}  // namespace kestrova::demo
