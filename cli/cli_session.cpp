// The terminal front end's run: settings, connection, commands and the main loop.
#include "cli/cli_session.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "app/command_line.h"
#include "app/console_model.h"
#include "app/line_breaks.h"
#include "app/settings.h"
#include "cli/cli_options.h"
#include "cli/cli_ping.h"
#include "cli/console_printer.h"
#include "cli/terminal.h"
#include "net/thread.h"
#include "telnet/telnet.h"
#include "text/text.h"

namespace kestrova {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kProgramName = "kestrova-cli";
// Defaults of the window's fields when the settings file has no value.
constexpr const char* kDefaultHost = "127.0.0.1";
constexpr const char* kDefaultPort = "2000";
// The largest block one read takes: large blocks keep the per-block cost
// (the hand-over to the main thread, one write of the output) small.
constexpr int kReceiveBlockSize = 1024 * 1024;
// The open line is printed once the server has been quiet this long.
constexpr milliseconds kPartialLineDelay{50};
// The longest the reader of a closed connection takes to end.
constexpr milliseconds kReaderEndWait{5000};
// A command line read from standard input is sent at this length at the latest.
constexpr std::size_t kLongestInputLine = 1024 * 1024;

void WriteAll(int fd, std::string_view text) {
  try {
    WriteAllOrThrow(fd, text);
  } catch (const std::system_error&) {
    // A message that cannot be written has nowhere else to go.
  }
}

void Report(const CliEnvironment& environment, const std::string& message) {
  WriteAll(environment.error, std::string(kProgramName) + ": " + message + "\n");
}

// The settings as the window's fields would hold them.
class SettingsValues final : public SettingsForm {
 public:
  std::string addressText() const override { return address_; }
  void setAddressText(const std::string& text) override { address_ = text; }
  std::string portText() const override { return port_; }
  void setPortText(const std::string& text) override { port_ = text; }
  bool timeCodeChecked() const override { return timeCode_; }
  void setTimeCodeChecked(bool checked) override { timeCode_ = checked; }

 private:
  std::string address_ = kDefaultHost;
  std::string port_ = kDefaultPort;
  bool timeCode_ = false;
};

// The command field of the front end: the line to send.
class CommandSource final : public CommandForm {
 public:
  std::string commandText() const override { return text_; }
  void setCommandText(const std::string& text) override { text_ = text; }
  void setHistoryLabel(const std::string&) override {}
  std::string scratchPadText() const override { return {}; }

 private:
  std::string text_;
};

class TelnetLink final : public CommandLink {
 public:
  explicit TelnetLink(TIdTelnet& client) : client_(client) {}
  bool IsConnected() override { return client_.IsConnected(); }
  void SendLine(const std::string& text) override { client_.SendLine(text); }

 private:
  TIdTelnet& client_;
};

int LimitFromOption(int requested) {
  if (requested < 1) return kDefaultConsoleLineLimit;
  return requested < kMinimumConsoleLineLimit ? kMinimumConsoleLineLimit : requested;
}

// The settings file's values, as the window would load them.
struct CliSettings {
  std::filesystem::path file;
  SettingsValues values;
  int consoleLineLimit = kDefaultConsoleLineLimit;
};

// Reads the settings file of --settings, or the window's. A file that cannot
// be read is reported on the error descriptor; its values keep their defaults.
CliSettings ReadCliSettings(const CliOptions& options, const CliEnvironment& environment) {
  CliSettings settings;
  settings.file =
      options.settingsFile ? std::filesystem::path(*options.settingsFile) : CliSettingsFile(environment.programPath);
  MemoryConsoleLines scratchLines;
  ConsoleModel scratch(scratchLines);
  try {
    LoadSettings(settings.file, settings.values, scratch);
  } catch (const std::exception& error) {
    // What was read before the bad value stays; the rest keeps its default.
    Report(environment, "settings file " + settings.file.string() + ": " + error.what());
  }
  if (scratch.consoleLineLimit() >= kMinimumConsoleLineLimit) settings.consoleLineLimit = scratch.consoleLineLimit();
  return settings;
}

// --ping: the window's Ping run against the host of --host or the settings.
int RunPingMode(const CliOptions& options, const CliEnvironment& environment) {
  const std::string host = options.host.value_or(ReadCliSettings(options, environment).values.addressText());
  const ControlCharacters control =
      environment.outputIsTerminal ? ControlCharacters::escape : ControlCharacters::passThrough;
  PrintingConsoleLines console(environment.output, control);
  try {
    RunPing(host, console);
  } catch (const std::exception& error) {
    console.WritePartial();
    if (console.CurrentLineStarted()) console.WriteRaw("\n");
    Report(environment, std::string(error.what()) + " (ping " + host + ")");
    return kExitFailure;
  }
  console.WriteRaw("\n");
  return kExitSuccess;
}

// Wakes the main loop's wait whenever a worker queues a request for the main
// thread.
class QueueWakeup {
 public:
  explicit QueueWakeup(int input) : waiter_(input) {
    MainThreadQueue::Instance().SetWakeup([this] { waiter_.Wake(); });
  }
  ~QueueWakeup() { MainThreadQueue::Instance().SetWakeup({}); }
  QueueWakeup(const QueueWakeup&) = delete;
  QueueWakeup& operator=(const QueueWakeup&) = delete;

  LoopWaiter& Waiter() { return waiter_; }

 private:
  LoopWaiter waiter_;
};

// One run of the front end, from the parsed options to the exit status.
class Session {
 public:
  Session(const CliOptions& options, const CliEnvironment& environment)
      : options_(options),
        environment_(environment),
        lines_(environment.output,
               environment.outputIsTerminal ? ControlCharacters::escape : ControlCharacters::passThrough),
        console_(lines_),
        wakeup_(environment.input),
        link_(client_),
        commandLine_(link_, history_, lines_, commandSource_) {
    // A terminal shows a line of any length: a script reading the output gets
    // each line whole.
    console_.setLineWrap(LineWrap::none);
  }

  int Run();

 private:
  bool Configure();
  bool Connect();
  // Sends one command as the window's command field does. False when it
  // could not be sent.
  bool Send(const std::string& command);
  void ReadInput();
  // Prints everything received; the open line too when finishing.
  void FinishOutput();
  void OnStatus(TIdStatus status, const std::string& text);

  const CliOptions& options_;
  const CliEnvironment& environment_;
  PrintingConsoleLines lines_;
  ConsoleModel console_;
  // Outlives the client: its reader may queue requests until the client is gone.
  QueueWakeup wakeup_;
  // Declared after the console: destroyed first, so no delivery reaches a
  // console that is gone.
  TIdTelnet client_;
  TelnetLink link_;
  MemoryConsoleLines history_;
  CommandSource commandSource_;
  CommandLine commandLine_;

  bool showStatus_ = false;
  Clock::time_point lastActivity_ = Clock::now();
  // Why filing received text failed; raised by the main loop.
  std::exception_ptr filingError_;
  bool inputOpen_ = false;
  std::string pendingInput_;
  std::string reportedError_;
};

bool Session::Configure() {
  const CliSettings settings = ReadCliSettings(options_, environment_);
  client_.Host = options_.host.value_or(settings.values.addressText());
  if (options_.port) {
    client_.Port = *options_.port;
  } else if (const std::optional<int> port = parseServerPort(settings.values.portText())) {
    client_.Port = *port;
  } else {
    Report(environment_, "the port '" + settings.values.portText() + "' of " + settings.file.string() +
                             " is not a number from " + std::to_string(kLowestServerPort) + " to " +
                             std::to_string(kHighestPort) + " (--port overrides it)");
    return false;
  }
  console_.setConsoleLineLimit(options_.maxLines ? LimitFromOption(*options_.maxLines) : settings.consoleLineLimit);
  console_.CheckBoxTimeCodeClick(options_.timeCode.value_or(settings.values.timeCodeChecked()));

  if (options_.socksVersion != TSocksVersion::svNoSocks) {
    TSocksInfo socks;
    socks.Version = options_.socksVersion;
    socks.Host = options_.socksHost;
    socks.Port = options_.socksPort;
    socks.UserID = options_.socksUser;
    if (options_.socksPassword) {
      socks.Password = *options_.socksPassword;
      socks.Authentication = TSocksAuthentication::saUsernamePassword;
    }
    client_.SetSocksInfo(socks);
  }
  client_.SetRecvBufferSize(kReceiveBlockSize);

  showStatus_ = options_.exec.empty() && !options_.quiet;
  client_.OnStatus = [this](void*, TIdStatus status, const std::string& text) { OnStatus(status, text); };
  client_.OnDataAvailable = [this](const std::string& buffer) {
    // Filed straight from the reader's block, which stays valid while this
    // runs; the lines it completes are written at once. On two cores this
    // beats taking a copy and letting the reader read on meanwhile: the
    // server needs the other core, and the copy costs as much as it saves.
    // A failure (the output cannot be written) ends the run in the main
    // loop, not the reader: kept until the loop raises it.
    lastActivity_ = Clock::now();
    if (filingError_) return;
    try {
      console_.QTelnetDataAvailable(buffer);
      lines_.WriteCompleteLines();
    } catch (const std::exception&) {
      filingError_ = std::current_exception();
    }
  };
  return true;
}

void Session::OnStatus(TIdStatus status, const std::string& text) {
  // The reader's own failure (a reset) is always told. What was received
  // before it has been written already, so the two streams stay in order
  // on a terminal.
  if (status != TIdStatus::stText && !showStatus_) return;
  if (status == TIdStatus::stText) {
    reportedError_ = text;
    Report(environment_, text);
  } else {
    WriteAll(environment_.error, text + "\n");
  }
}

bool Session::Connect() {
  try {
    client_.OpenConnection();
  } catch (const std::exception& error) {
    Report(environment_, std::string(error.what()) + " (" + client_.Host + ":" + std::to_string(client_.Port) + ")");
    return false;
  }
  return true;
}

bool Session::Send(const std::string& command) {
  if (!client_.IsConnected()) {
    Report(environment_, "not connected; not sent: " + command);
    return false;
  }
  try {
    commandSource_.setCommandText(command);
    char enter = kEnterCharacter;
    commandLine_.Edit1KeyPress(enter);
  } catch (const std::exception& error) {
    Report(environment_, "not sent: " + command + ": " + error.what());
    return false;
  }
  // The history is only kept to send like the window; it stays as short as the console.
  while (history_.count() > console_.consoleLineLimit()) history_.del(0);
  return true;
}

void Session::ReadInput() {
  char buffer[64 * 1024];
  const long got = wakeup_.Waiter().ReadInput(buffer, sizeof buffer);
  if (got < 0) return;
  if (got == 0) {
    inputOpen_ = false;
    if (!pendingInput_.empty()) Send(pendingInput_);
    pendingInput_.clear();
    // The quiet time that ends the run counts from here.
    lastActivity_ = Clock::now();
    return;
  }
  pendingInput_.append(buffer, static_cast<std::size_t>(got));
  const std::string_view unended =
      forEachLineFeedLine(pendingInput_, [this](std::string_view line) { Send(std::string(line)); });
  pendingInput_.erase(0, pendingInput_.size() - unended.size());
  if (pendingInput_.size() >= kLongestInputLine) {
    Send(pendingInput_);
    pendingInput_.clear();
  }
}

void Session::FinishOutput() {
  lines_.WritePartial();
  // A terminal's prompt starts on a line of its own.
  if (environment_.outputIsTerminal && lines_.CurrentLineStarted()) lines_.WriteRaw("\n");
}

int Session::Run() {
  if (!Configure()) return kExitFailure;
  if (!Connect()) return kExitNotConnected;

  int status = kExitSuccess;
  if (!options_.exec.empty()) {
    for (const std::string& command : options_.exec) {
      if (!Send(command)) {
        status = kExitFailure;
        break;
      }
    }
  } else {
    inputOpen_ = true;
  }
  lastActivity_ = Clock::now();

  TIdTelnetReadThread* reader = client_.Reader();
  const milliseconds quietTime{options_.waitMilliseconds};
  try {
    while (status == kExitSuccess) {
      if (reader == nullptr || reader->Finished()) {
        // The server closed the connection, or reading failed.
        const std::string message = reader != nullptr ? reader->TerminationMessage() : std::string();
        if (reader != nullptr && message != EIdConnClosedGracefully::kMessage) {
          if (message != reportedError_) Report(environment_, message);
          status = kExitFailure;
        }
        break;
      }
      const Clock::time_point now = Clock::now();
      const milliseconds idle = std::chrono::duration_cast<milliseconds>(now - lastActivity_);
      if (!inputOpen_ && idle >= quietTime) break;

      // Wake for the quiet time's end and to print an open line.
      milliseconds wait = inputOpen_ ? milliseconds(1000) : quietTime - idle;
      if (lines_.HasUnwrittenText()) wait = std::min(wait, std::max(milliseconds(0), kPartialLineDelay - idle));
      const LoopWaiter::Ready ready = wakeup_.Waiter().Wait(inputOpen_, wait);

      if (ready.woken) {
        MainThreadQueue::Instance().DrainQueued();
        if (filingError_) std::rethrow_exception(filingError_);
        if (!client_.IsConnected()) {
          // The server closed the connection (or reading failed): everything
          // it sent has been delivered, and the reader is about to end.
          // WaitAndDrain wakes when it has.
          const Clock::time_point deadline = Clock::now() + kReaderEndWait;
          while (!reader->Finished() && Clock::now() < deadline) {
            MainThreadQueue::Instance().WaitAndDrain(milliseconds(10));
            if (filingError_) std::rethrow_exception(filingError_);
          }
        }
      }
      if (ready.input && inputOpen_) ReadInput();

      if (lines_.HasUnwrittenText() && Clock::now() - lastActivity_ >= kPartialLineDelay) lines_.WritePartial();
    }
    FinishOutput();
  } catch (const std::exception& error) {
    Report(environment_, error.what());
    status = kExitFailure;
  }
  reader = nullptr;
  try {
    if (client_.IsConnected()) client_.CloseConnection();
  } catch (const std::exception& error) {
    Report(environment_, error.what());
  }
  return status;
}

}  // namespace

std::filesystem::path CliSettingsFile(const std::filesystem::path& programPath) {
  const std::filesystem::path folder = programPath.has_parent_path() ? programPath.parent_path() : ".";
  return settingsFilePath(folder / "kestrova");
}

int RunCli(const std::vector<std::string>& arguments, const CliEnvironment& environment) {
  const CliCommandLine commandLine = ParseCliArguments(arguments);
  if (commandLine.action == CliAction::showHelp) {
    WriteAll(environment.output, CliHelpText());
    return kExitSuccess;
  }
  if (commandLine.action == CliAction::fail) {
    Report(environment, commandLine.error + "\n(--help lists the options)");
    return kExitFailure;
  }
  try {
    if (commandLine.options.ping) return RunPingMode(commandLine.options, environment);
    auto session = std::make_unique<Session>(commandLine.options, environment);
    return session->Run();
  } catch (const std::exception& error) {
    Report(environment, error.what());
    return kExitFailure;
  }
}

}  // namespace kestrova
