// A run of kestrova-cli against several servers: one console session per server, at most --parallel of them open,
// all driven from the main thread, whose loop files what each reader hands over and prints it under the server's
// name.
#include "cli/fleet_run.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/console_connection.h"
#include "app/console_session.h"
#include "app/settings.h"
#include "cli/console_printer.h"
#include "cli/fleet_servers.h"
#include "cli/passwords.h"
#include "cli/run_parts.h"
#include "cli/terminal.h"
#include "cli/wait_pump.h"
#include "net/errors.h"
#include "net/thread.h"
#include "telnet/telnet.h"

namespace kestrova {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Each connection's reads: smaller than a run with one server takes, as
// many connections are open at once.
constexpr int kReceiveBlockSize = 64 * 1024;
// The longest the main loop sleeps: it looks at readers that have ended.
constexpr milliseconds kLongestTurn{50};

// What every server of the run shares: the options, the settings and the
// secrets.
struct FleetSettings {
  const CliOptions& options;
  const CliEnvironment& environment;
  int lineLimit = kDefaultConsoleLineLimit;
  bool timeCode = false;
  TextEncoding encoding = TextEncoding::latin1;
  std::optional<GivenPassword> password{};
  std::optional<TSocksInfo> socks{};
  milliseconds quietTime{0};
  // 0: no bound.
  milliseconds timeout{0};
};

// One server's part of the run, from its connect to its last line: connect,
// the password when it asks, the commands, its output until it has been
// quiet for --wait (or closed the connection), then the end.
class ServerRun {
 public:
  // busy: where the run notes the server whose connect or send the main
  // thread waits for.
  ServerRun(const FleetServer& server, const FleetSettings& settings, ServerRun*& busy);
  ~ServerRun();
  ServerRun(const ServerRun&) = delete;
  ServerRun& operator=(const ServerRun&) = delete;

  // Connects, then sends the commands (after the password, when there is
  // one and the server asks). The server may be done already afterwards.
  void Start();
  // Moves the server on: the password's verdict, the commands, the end of
  // its output, its deadline.
  void Check();
  // While the main thread waits for this server's connect or send: ends the
  // wait when the server's time is up.
  void CutWhenDue();

  bool Done() const { return phase_ == Phase::done; }
  const FleetServer& Server() const { return server_; }
  int Status() const { return status_; }
  const std::string& Reason() const { return reason_; }
  // True when its output could not be written.
  bool OutputFailed() const { return outputFailed_; }

 private:
  enum class Phase { waiting, password, collecting, done };

  void ShowReceived(const std::function<void()>& file);
  void AnswerPasswordIfAsked();
  // Sends the commands; ends the run of this server when one cannot be sent.
  void SendCommands();
  // Runs fn while the main thread counts as waiting for this server.
  template <typename Fn>
  void AsBusy(Fn fn);
  bool PastDeadline(Clock::time_point now) const { return settings_.timeout.count() > 0 && now >= deadline_; }
  std::string TimeoutText() const { return std::to_string(settings_.timeout.count()) + " ms"; }
  // The end: what is left of the output is printed, the connection closed.
  void Finish(int status, std::string reason);

  const FleetServer server_;
  const FleetSettings& settings_;
  ServerRun*& busy_;
  PrintingConsoleLines lines_;
  TelnetConnection* telnet_ = nullptr;
  ConsoleSession session_;
  MemoryConsoleLines history_;
  CommandSource commandSource_;
  CommandLine commandLine_;
  TIdTelnetReadThread* reader_ = nullptr;

  Phase phase_ = Phase::waiting;
  Clock::time_point deadline_;
  Clock::time_point lastActivity_;
  // Its time ran out during a connect or a send, which was ended for it.
  bool cut_ = false;
  int passwordAnswers_ = 0;
  bool passwordRefused_ = false;
  std::exception_ptr filingError_;
  bool outputFailed_ = false;
  // The failure the reader reported, told once.
  std::string readerError_;
  int status_ = kExitSuccess;
  std::string reason_;
};

ConsoleSessionOptions SessionOptions(TelnetConnection*& telnet) {
  auto connection = std::make_unique<TelnetConnection>(kReceiveBlockSize);
  telnet = connection.get();
  ConsoleSessionOptions options;
  options.connection = std::move(connection);
  return options;
}

ServerRun::ServerRun(const FleetServer& server, const FleetSettings& settings, ServerRun*& busy)
    : server_(server),
      settings_(settings),
      busy_(busy),
      lines_(settings.environment.output,
             settings.environment.outputIsTerminal ? ControlCharacters::escape : ControlCharacters::passThrough),
      session_(lines_, SessionOptions(telnet_)),
      commandLine_(session_, history_, lines_, commandSource_) {
  lines_.SetLinePrefix(server.name + "| ");
  ConsoleModel& console = session_.Model();
  console.setLineWrap(LineWrap::none);
  console.setConsoleLineLimit(settings.lineLimit);
  console.CheckBoxTimeCodeClick(settings.timeCode);
  session_.SetEncoding(settings.options.encoding.value_or(server.encoding.value_or(settings.encoding)));
  ConsoleConnection& connection = session_.Connection();
  connection.SetHost(server.host);
  connection.SetPort(server.port);
  if (settings.socks) telnet_->QTelnet().SetSocksInfo(*settings.socks);
  session_.OnStatus = [this](TIdStatus status, const std::string& text) {
    if (status == TIdStatus::stText) readerError_ = text;
  };
  session_.OnReceived = [this](std::string_view, const std::function<void()>& file) { ShowReceived(file); };
}

ServerRun::~ServerRun() {
  if (busy_ == this) busy_ = nullptr;
}

template <typename Fn>
void ServerRun::AsBusy(Fn fn) {
  struct Busy {
    ServerRun*& busy;
    ServerRun* const before;
    Busy(ServerRun*& b, ServerRun* self) : busy(b), before(b) { busy = self; }
    ~Busy() { busy = before; }
  } noted(busy_, this);
  fn();
}

void ServerRun::Start() {
  const Clock::time_point now = Clock::now();
  deadline_ = now + settings_.timeout;
  lastActivity_ = now;
  try {
    AsBusy([this] { session_.Connect(); });
  } catch (const std::exception& error) {
    if (cut_) {
      Finish(kExitNotConnected, "no connection within --timeout (" + TimeoutText() + ", " + server_.Address() + ")");
      return;
    }
    // A name that was not found is named in the message already.
    const bool named = dynamic_cast<const EIdHostLookupError*>(&error) != nullptr;
    Finish(kExitNotConnected, std::string(error.what()) + (named ? "" : " (" + server_.Address() + ")"));
    return;
  }
  reader_ = telnet_->QTelnet().Reader();
  lastActivity_ = Clock::now();
  if (settings_.password) {
    // Nothing is sent before the server has asked for the password and
    // taken it, or has been quiet without asking.
    phase_ = Phase::password;
    session_.FileWaiting();
    Check();
    return;
  }
  SendCommands();
}

void ServerRun::ShowReceived(const std::function<void()>& file) {
  // A failure (the output cannot be written) ends this server's run in
  // Check, not the reader.
  lastActivity_ = Clock::now();
  if (filingError_) return;
  try {
    file();
    lines_.WriteCompleteLines();
  } catch (const std::exception&) {
    filingError_ = std::current_exception();
  }
  AnswerPasswordIfAsked();
}

void ServerRun::AnswerPasswordIfAsked() {
  if (!settings_.password || filingError_ || !session_.Prompt().AsksForPassword() || !session_.IsConnected()) return;
  if (passwordAnswers_ > 0) {
    // Never sent twice: a wrong password would be tried forever.
    passwordRefused_ = true;
    return;
  }
  ++passwordAnswers_;
  try {
    // Logged masked.
    AsBusy(
        [this] { session_.SendCommand(true, [this] { return commandLine_.EnterCommand(settings_.password->text); }); });
  } catch (const std::exception& error) {
    passwordRefused_ = true;
    readerError_ = std::string("the password was not sent: ") + error.what();
    return;
  }
  lastActivity_ = Clock::now();
}

void ServerRun::SendCommands() {
  phase_ = Phase::collecting;
  for (const std::string& command : settings_.options.exec) {
    // Whether this answers a password prompt depends on all text received.
    const bool secret = session_.NextLineIsSecret();
    const std::string named = secret ? std::string(kSecretMask) : command;
    if (!session_.IsConnected()) {
      Finish(kExitFailure, "not connected; not sent: " + named);
      return;
    }
    try {
      AsBusy([&] { session_.SendCommand(secret, [&] { return commandLine_.EnterCommand(command); }); });
    } catch (const std::exception& error) {
      if (cut_) {
        Finish(kExitFailure, "the server took no command for --timeout (" + TimeoutText() + ")");
      } else {
        Finish(kExitFailure, "not sent: " + named + ": " + error.what());
      }
      return;
    }
    // The history is only kept to send like the window.
    while (history_.count() > session_.Model().consoleLineLimit()) history_.del(0);
  }
  // The quiet time that ends the output counts from here.
  lastActivity_ = Clock::now();
}

void ServerRun::Check() {
  if (phase_ == Phase::waiting || phase_ == Phase::done) return;
  session_.FileWaiting();
  if (filingError_) {
    try {
      std::rethrow_exception(filingError_);
    } catch (const std::system_error& error) {
      outputFailed_ = true;
      Finish(kExitFailure, error.what());
    } catch (const std::exception& error) {
      Finish(kExitFailure, error.what());
    }
    return;
  }
  const Clock::time_point now = Clock::now();
  if (phase_ == Phase::password && passwordRefused_) {
    Finish(kExitFailure, readerError_.empty() ? "the server asks for the password again: the password from " +
                                                    settings_.password->source + " was not accepted"
                                              : readerError_);
    return;
  }
  if (reader_ == nullptr || reader_->Finished()) {
    const std::string message = reader_ != nullptr ? reader_->TerminationMessage() : std::string();
    const bool failed = reader_ != nullptr && message != EIdConnClosedGracefully::kMessage;
    Finish(failed ? kExitFailure : kExitSuccess, failed ? message : std::string());
    return;
  }
  if (PastDeadline(now)) {
    Finish(kExitFailure, "the output did not end within --timeout (" + TimeoutText() + ")");
    return;
  }
  // The output is complete once the server has been quiet for --wait.
  if (now - lastActivity_ < settings_.quietTime) return;
  if (phase_ == Phase::password) {
    SendCommands();
    return;
  }
  if (!session_.IsConnected()) return;  // the reader is ending: its end tells how
  Finish(kExitSuccess, {});
}

void ServerRun::CutWhenDue() {
  if (cut_ || !PastDeadline(Clock::now())) return;
  cut_ = true;
  try {
    session_.Disconnect();
  } catch (const std::exception&) {
    // The wait it ends reports the failure.
  }
}

void ServerRun::Finish(int status, std::string reason) {
  if (phase_ == Phase::done) return;
  phase_ = Phase::done;
  status_ = status;
  reason_ = std::move(reason);
  try {
    session_.FileWaiting();
    // A sequence the server left unfinished is shown as U+FFFD.
    session_.FileHeldSequence();
    if (!filingError_ && !outputFailed_) lines_.WritePartial();
  } catch (const std::system_error& error) {
    outputFailed_ = true;
    status_ = kExitFailure;
    reason_ = error.what();
  } catch (const std::exception& error) {
    status_ = kExitFailure;
    reason_ = error.what();
  }
  try {
    if (session_.IsConnected()) session_.Disconnect();
  } catch (const std::exception& error) {
    if (status_ == kExitSuccess) {
      status_ = kExitFailure;
      reason_ = error.what();
    }
  }
  // The reader's failure (a reset) is told also when something else ended
  // the run.
  if (status_ != kExitSuccess && reason_.empty()) reason_ = readerError_;
}

// A message of several lines ("Socket Error # 10054" CR LF "Connection
// reset by peer.") as one: its line breaks become ": ".
std::string OneLine(const std::string& message) {
  std::string line;
  bool inBreak = false;
  for (const char c : message) {
    if (c == '\r' || c == '\n') {
      inBreak = true;
      continue;
    }
    if (inBreak && !line.empty()) line += ": ";
    inBreak = false;
    line += c;
  }
  return line;
}

// The servers of options, named; raises FleetServersError.
std::vector<FleetServer> FleetServers(const CliOptions& options, int defaultPort) {
  std::vector<FleetServer> servers;
  for (const std::string& file : options.serversFiles) {
    for (FleetServer& server : ReadServersFile(file, defaultPort)) servers.push_back(std::move(server));
  }
  for (const std::string& host : options.hosts) servers.push_back(ParseHostOption(host, defaultPort));
  NameServers(servers);
  return servers;
}

// The run's shared settings; false when a secret cannot be read (reported).
bool Prepare(FleetSettings& settings, const Settings& values) {
  const CliOptions& options = settings.options;
  settings.lineLimit = options.maxLines ? LimitFromOption(*options.maxLines) : values.consoleLineLimit;
  settings.timeCode = options.timeCode.value_or(values.timeCode);
  settings.encoding = values.encoding;
  settings.quietTime = milliseconds(options.waitMilliseconds);
  settings.timeout = milliseconds(options.TimeoutMilliseconds());
  const VariableLookup variable = [](const char* name) -> const char* { return std::getenv(name); };
  std::optional<std::string> socksPassword;
  try {
    settings.password = ConsolePassword(options, variable);
    socksPassword = SocksPassword(options, variable);
  } catch (const std::exception& error) {
    ReportCliError(settings.environment, error.what());
    return false;
  }
  settings.socks = SocksFromOptions(options, socksPassword);
  return true;
}

// One run of the commands on every server, at most --parallel at a time.
class FleetRun {
 public:
  FleetRun(const std::vector<FleetServer>& servers, const FleetSettings& settings)
      : servers_(servers), settings_(settings), outcomes_(servers.size()) {}

  // Runs every server and tells each one that failed; the worst exit status.
  int Run();

 private:
  // What became of a server; filled in as it ends (a server never started
  // keeps the failure below).
  struct Outcome {
    int status = kExitFailure;
    std::string reason = "not run: the output cannot be written";
  };

  void StartUpToParallel();
  void CheckActive();
  void ReapEnded();
  int Report() const;

  const std::vector<FleetServer>& servers_;
  const FleetSettings& settings_;
  std::vector<Outcome> outcomes_;
  // The server whose connect or send the main thread waits for.
  ServerRun* busy_ = nullptr;
  // The servers open now, with their places in the list. A server's session
  // lives from its start to its end only, so memory follows --parallel, not
  // the length of the list.
  std::vector<std::pair<std::size_t, std::unique_ptr<ServerRun>>> active_;
  std::size_t next_ = 0;
  bool outputFailed_ = false;
  // CheckActive is under way: not again from inside itself (a send it makes
  // waits in slices too); no server is removed meanwhile.
  bool checking_ = false;
};

int FleetRun::Run() {
  // Made before the sessions and gone after them: their readers may queue
  // requests until their connections are gone.
  QueueWakeup wakeup(settings_.environment.input);
  // While the main thread waits for one server's connect or send, the
  // others go on (their deliveries, their ends), and the one waited for is
  // cut off when its time is up.
  WaitPump pump([this] {
    MainThreadQueue::Instance().DrainQueued();
    if (busy_ != nullptr) busy_->CutWhenDue();
    CheckActive();
  });
  while ((next_ < servers_.size() && !outputFailed_) || !active_.empty()) {
    StartUpToParallel();
    if (!active_.empty()) {
      if (wakeup.Waiter().Wait(false, kLongestTurn).woken) MainThreadQueue::Instance().DrainQueued();
      CheckActive();
      ReapEnded();
    }
  }
  return Report();
}

void FleetRun::StartUpToParallel() {
  // Servers start one after another: a connect that hangs holds up the
  // next start (not the servers open) until its time is up.
  const auto parallel = static_cast<std::size_t>(settings_.options.parallel);
  while (!outputFailed_ && next_ < servers_.size() && active_.size() < parallel) {
    const std::size_t index = next_++;
    active_.emplace_back(index, std::make_unique<ServerRun>(servers_[index], settings_, busy_));
    ServerRun& run = *active_.back().second;
    run.Start();
    outputFailed_ = outputFailed_ || run.OutputFailed();
    ReapEnded();
  }
}

void FleetRun::CheckActive() {
  if (checking_) return;
  checking_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{checking_};
  for (const auto& [index, run] : active_) {
    if (run.get() == busy_) continue;
    run->Check();
    outputFailed_ = outputFailed_ || run->OutputFailed();
  }
}

// Keeps the outcome of each server that has ended, and closes its session.
// The sessions are taken out of the list first and closed after: closing one
// waits for its reader, and meanwhile the others go on (CheckActive, from the
// wait's slices) over a list that no longer changes.
void FleetRun::ReapEnded() {
  std::vector<std::unique_ptr<ServerRun>> ended;
  for (auto entry = active_.begin(); entry != active_.end();) {
    ServerRun& run = *entry->second;
    if (!run.Done()) {
      ++entry;
      continue;
    }
    outcomes_[entry->first] = {run.Status(), run.Reason()};
    ended.push_back(std::move(entry->second));
    entry = active_.erase(entry);
  }
  ended.clear();
}

int FleetRun::Report() const {
  int status = kExitSuccess;
  for (std::size_t i = 0; i < servers_.size(); ++i) {
    const Outcome& outcome = outcomes_[i];
    status = WorseExitStatus(status, outcome.status);
    if (outcome.status == kExitSuccess) continue;
    ReportCliError(settings_.environment,
                   servers_[i].name + ": " + OneLine(outcome.reason.empty() ? "failed" : outcome.reason));
  }
  return status;
}

}  // namespace

int RunFleet(const CliOptions& options, const CliEnvironment& environment) {
  const CliSettings settingsFile = ReadCliSettings(options, environment);
  const int defaultPort = options.port ? *options.port : parseServerPort(settingsFile.values.port).value_or(0);
  std::vector<FleetServer> servers;
  try {
    servers = FleetServers(options, defaultPort);
  } catch (const FleetServersError& error) {
    ReportCliError(environment, error.what());
    return kExitFailure;
  }
  for (const FleetServer& server : servers) {
    if (server.port == 0) {
      ReportCliError(environment, badServerPortMessage("Settings file " + settingsFile.file.string() + ", key Port",
                                                       settingsFile.values.port) +
                                      " --port or HOST:PORT gives one (server " + server.name + ").");
      return kExitFailure;
    }
  }
  FleetSettings settings{options, environment};
  if (!Prepare(settings, settingsFile.values)) return kExitFailure;

  return FleetRun(servers, settings).Run();
}

}  // namespace kestrova
