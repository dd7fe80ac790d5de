// One run of kestrova-cli against a console server: its console session, the commands sent, and the main loop that
// prints what the server sends.
#include "cli/console_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/command_line.h"
#include "app/console_connection.h"
#include "app/console_session.h"
#include "app/kept_history.h"
#include "app/password_prompt.h"
#include "app/reconnect.h"
#include "app/settings.h"
#include "cli/console_printer.h"
#include "cli/fleet_servers.h"
#include "cli/line_editor.h"
#include "cli/passwords.h"
#include "cli/run_parts.h"
#include "cli/terminal.h"
#include "cli/terminal_screen.h"
#include "cli/typed_text.h"
#include "cli/wait_pump.h"
#include "net/thread.h"
#include "telnet/telnet.h"
#include "text/line_breaks.h"
#include "text/text.h"

namespace kestrova {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The largest block one read takes: large blocks keep the per-block cost
// (the hand-over to the main thread, one write of the output) small.
constexpr int kReceiveBlockSize = 1024 * 1024;
// The open line is printed once the server has been quiet this long.
constexpr milliseconds kPartialLineDelay{50};
// The longest the reader of a closed connection takes to end.
constexpr milliseconds kReaderEndWait{5000};
// A command line read from standard input is sent at this length at the latest.
constexpr std::size_t kLongestInputLine = 1024 * 1024;

// One run of the front end, from the parsed options to the exit status.
class Session {
 public:
  Session(const CliOptions& options, const CliEnvironment& environment)
      : options_(options),
        environment_(environment),
        lines_(environment.output,
               environment.outputIsTerminal ? ControlCharacters::escape : ControlCharacters::passThrough),
        screen_(lines_),
        wakeup_(environment.input),
        session_(lines_, SessionOptions(telnet_)),
        commandLine_(session_, history_, lines_, commandSource_) {
    // A terminal shows a line of any length: a script reading the output gets
    // each line whole.
    session_.Model().setLineWrap(LineWrap::none);
  }

  int Run();

 private:
  // The console session's connection: the telnet client with large reads,
  // kept in telnet for what only it has (SOCKS, its reader).
  static ConsoleSessionOptions SessionOptions(TelnetConnection*& telnet);

  bool Configure();
  // The server to connect to: --host and --port over the settings. False
  // when the settings' port is no port (reported).
  bool ConfigureServer(const Settings& settings);
  // The console password and SOCKS. False when a password cannot be read
  // (reported).
  bool ConfigureSecrets();
  // --log: the session log, whose failure is told once from its writer; a
  // disk that cannot keep up holds the reader, not the output.
  void StartLog();
  // The session's events.
  void BindEvents();
  bool Connect();
  // After connecting: the password, then --exec's commands, or the
  // interactive mode. The exit status so far.
  int Start();
  // The main loop, until the run is over; then the output is finished. The
  // exit status.
  int Loop(int status);
  // The reading has ended (the server closed the connection, or it failed):
  // reports a failure, reconnects with --reconnect. True when a connection
  // is open again.
  bool ReadingEnded(int& status);
  // One turn of the loop: waits for input, the reader or the time to print
  // the open line, and handles what came. False when the run is over.
  bool Turn();
  // The queue was woken: runs the reader's requests; when the connection
  // has closed, waits for the reader to end.
  void AfterWake();
  // Prints the open line once the server has been quiet for a moment.
  void WritePartialWhenQuiet();
  // Raises the failure of filing received text, if there was one.
  void RaiseFilingError() const;
  // The end of the run: the kept history saved, the connection closed.
  void Finish();
  // --reconnect: announces the first attempt, waits for each (reading
  // standard input meanwhile) and tells each outcome in one line, until a
  // connection is open again. False when standard input ended first.
  bool Reconnect();
  // True while the connection's progress is not told line by line: during
  // an attempt, and while the connection it opened has not lasted (see
  // ReconnectBackoff::Settling).
  bool ReconnectQuiet() const;
  // Waits until deadline, reading standard input; false when it ended.
  bool WaitReadingInput(Clock::time_point deadline);
  // Reads what standard input holds, through the editor when there is one.
  void ReadTypedInput();
  // Starts the line editor when standard input and output are a terminal.
  void StartEditor();
  // A line typed into the editor, or the end of the input.
  void LineTyped(std::optional<std::string> line);
  // Writes everything received first, then runs write (output to the
  // terminal) above the line being typed (see TerminalScreen::Above).
  void Above(const std::function<void()>& write);
  void ReportAbove(const std::string& message);
  // Sends a line of the input: as it is when piped (or given by --exec), in
  // the server's encoding when typed on a terminal, or says why it cannot.
  // False when it was not sent.
  bool Send(const std::string& line);
  // Sends one command as the window's command field does. False when it
  // could not be sent.
  bool SendCommand(const std::string& command);
  void ReadInput();
  // Prints everything received; the open line too when finishing.
  void FinishOutput();
  void OnStatus(TIdStatus status, const std::string& text);
  // Files one received block (file) and writes the lines it completes; a
  // failure is kept in filingError_.
  void ShowReceived(const std::function<void()>& file);
  // With a console password: answers the server's password prompt, once a
  // connection; a second prompt means the password was wrong, which is told
  // (passwordRefused_).
  void AnswerPasswordIfAsked();
  // With a console password, before anything else is sent: waits until the
  // server has asked for the password and taken the answer (it was then
  // quiet for the quiet time without asking again), or was quiet that long
  // without asking. False when it asked again.
  bool AwaitPasswordAnswer();
  // The output's time since start (writing to a reader that falls behind)
  // is no quiet time of the server: the quiet time moves on by it.
  void KeepOutOfQuietTime(Clock::time_point start);
  // Whether --timeout's bound on the run, counted from the connect, has
  // passed.
  bool PastDeadline() const { return deadline_ && Clock::now() >= *deadline_; }
  std::string TimeoutText() const { return std::to_string(options_.TimeoutMilliseconds()) + " ms"; }

  const CliOptions& options_;
  const CliEnvironment& environment_;
  PrintingConsoleLines lines_;
  // Interactive mode on a terminal: the line being typed, edited with the
  // arrow keys, kept below what the server prints.
  TerminalScreen screen_;
  // Outlives the session's connection: its reader may queue requests until
  // the connection is gone.
  QueueWakeup wakeup_;
  TelnetConnection* telnet_ = nullptr;
  ConsoleSession session_;
  MemoryConsoleLines history_;
  CommandSource commandSource_;
  CommandLine commandLine_;
  // The reader of the connection being read, while the loop watches it.
  TIdTelnetReadThread* reader_ = nullptr;

  // The commands kept with the window's (terminal input only).
  std::unique_ptr<KeptHistory> keptHistory_;
  // The password to answer the console's prompt with, and how often it was
  // asked for on this connection.
  std::optional<GivenPassword> password_;
  int passwordAnswers_ = 0;
  bool passwordRefused_ = false;

  bool showStatus_ = false;
  ReconnectBackoff backoff_;
  bool attempting_ = false;
  // Where the quiet time that ends the run counts from: the last data from
  // the server, moved on by the time spent writing the output since.
  Clock::time_point lastActivity_ = Clock::now();
  // The end of --timeout's bound on the run; none without one.
  std::optional<Clock::time_point> deadline_;
  // Why filing received text failed; raised by the main loop.
  std::exception_ptr filingError_;
  bool inputOpen_ = false;
  std::string pendingInput_;
  std::string reportedError_;
};

ConsoleSessionOptions Session::SessionOptions(TelnetConnection*& telnet) {
  auto connection = std::make_unique<TelnetConnection>(kReceiveBlockSize);
  telnet = connection.get();
  ConsoleSessionOptions options;
  options.connection = std::move(connection);
  return options;
}

void Session::ShowReceived(const std::function<void()>& file) {
  // A failure (the output cannot be written) ends the run in the main loop,
  // not the reader: kept until the loop raises it.
  lastActivity_ = Clock::now();
  if (filingError_) return;
  const Clock::time_point start = Clock::now();
  try {
    Above([&] {
      file();
      lines_.WriteCompleteLines();
    });
  } catch (const std::exception&) {
    filingError_ = std::current_exception();
  }
  KeepOutOfQuietTime(start);
  AnswerPasswordIfAsked();
}

void Session::AnswerPasswordIfAsked() {
  if (!password_ || filingError_ || !session_.Prompt().AsksForPassword() || !session_.IsConnected()) return;
  if (passwordAnswers_ > 0) {
    // Never sent twice: a wrong password would be tried forever.
    if (!passwordRefused_) {
      passwordRefused_ = true;
      ReportAbove("the server asks for the password again: the password from " + password_->source +
                  " was not accepted");
    }
    return;
  }
  ++passwordAnswers_;
  try {
    // Logged masked.
    session_.SendCommand(true, [this] { return commandLine_.EnterCommand(password_->text); });
  } catch (const std::exception& error) {
    ReportAbove(std::string("the password was not sent: ") + error.what());
    return;
  }
  // The answer's verdict is awaited from here.
  lastActivity_ = Clock::now();
}

bool Session::AwaitPasswordAnswer() {
  const milliseconds quietTime{options_.waitMilliseconds};
  // The server has the whole quiet time to ask.
  lastActivity_ = Clock::now();
  for (;;) {
    session_.FileWaiting();
    if (passwordRefused_) return false;
    // The main loop tells of a failure, the end of the connection or of the
    // run's time.
    if (filingError_ || !session_.IsConnected() || PastDeadline()) return true;
    const milliseconds idle = std::chrono::duration_cast<milliseconds>(Clock::now() - lastActivity_);
    if (idle >= quietTime) return true;
    milliseconds wait = quietTime - idle;
    if (deadline_) wait = std::min(wait, std::chrono::ceil<milliseconds>(*deadline_ - Clock::now()));
    if (wakeup_.Waiter().Wait(false, wait).woken) MainThreadQueue::Instance().DrainQueued();
  }
}

void Session::KeepOutOfQuietTime(Clock::time_point start) { lastActivity_ += Clock::now() - start; }

bool Session::Configure() {
  const CliSettings settings = ReadCliSettings(options_, environment_);
  if (!ConfigureServer(settings.values)) {
    ReportCliError(environment_, badServerPortMessage("Settings file " + settings.file.string() + ", key Port",
                                                      settings.values.port) +
                                     " --port overrides it.");
    return false;
  }
  ConsoleModel& console = session_.Model();
  console.setConsoleLineLimit(options_.maxLines ? LimitFromOption(*options_.maxLines)
                                                : settings.values.consoleLineLimit);
  console.CheckBoxTimeCodeClick(options_.timeCode.value_or(settings.values.timeCode));
  if (!ConfigureSecrets()) return false;
  session_.SetEncoding(options_.encoding.value_or(settings.values.encoding));
  StartLog();
  if (environment_.inputIsTerminal && options_.exec.empty()) {
    keptHistory_ = std::make_unique<KeptHistory>(keptHistoryPath(settings.file));
    keptHistory_->Load();
  }
  BindEvents();
  return true;
}

bool Session::ConfigureServer(const Settings& settings) {
  ConsoleConnection& connection = session_.Connection();
  // --host may bring its own port, which wins over --port.
  FleetServer given{{}, settings.address, 0, std::nullopt};
  if (options_.host) given = ParseHostOption(*options_.host, 0);
  connection.SetHost(given.host);
  if (given.port != 0) {
    connection.SetPort(given.port);
    return true;
  }
  if (options_.port) {
    connection.SetPort(*options_.port);
    return true;
  }
  const std::optional<int> port = parseServerPort(settings.port);
  if (port) connection.SetPort(*port);
  return port.has_value();
}

bool Session::ConfigureSecrets() {
  const VariableLookup variable = [](const char* name) -> const char* { return std::getenv(name); };
  std::optional<std::string> socksPassword;
  try {
    password_ = ConsolePassword(options_, variable);
    socksPassword = SocksPassword(options_, variable);
  } catch (const std::exception& error) {
    ReportCliError(environment_, error.what());
    return false;
  }
  if (const std::optional<TSocksInfo> socks = SocksFromOptions(options_, socksPassword)) {
    telnet_->QTelnet().SetSocksInfo(*socks);
  }
  return true;
}

void Session::StartLog() {
  if (!options_.logFile) return;
  session_.StartLog(*options_.logFile, [this](const std::string& message) { ReportCliError(environment_, message); });
}

void Session::BindEvents() {
  showStatus_ = options_.exec.empty() && !options_.quiet;
  session_.OnStatus = [this](TIdStatus status, const std::string& text) { OnStatus(status, text); };
  session_.OnReceived = [this](std::string_view, const std::function<void()>& file) { ShowReceived(file); };
}

void Session::OnStatus(TIdStatus status, const std::string& text) {
  // The reader's own failure (a reset) is always told. What was received
  // before it has been written already, so the two streams stay in order
  // on a terminal.
  if (status != TIdStatus::stText && (!showStatus_ || ReconnectQuiet())) return;
  Above([&] {
    if (status == TIdStatus::stText) {
      reportedError_ = text;
      ReportCliError(environment_, text);
    } else {
      WriteAllIgnoringFailure(environment_.error, text + "\n");
    }
  });
}

bool Session::Connect() {
  const int timeout = options_.TimeoutMilliseconds();
  deadline_ = timeout > 0 ? std::optional<Clock::time_point>(Clock::now() + milliseconds(timeout)) : std::nullopt;
  bool cut = false;
  const ConsoleConnection& connection = session_.Connection();
  const std::string address = connection.Host() + ":" + std::to_string(connection.Port());
  try {
    if (deadline_) {
      // The connect waits in slices; the one after the deadline ends it.
      WaitPump pump([&] {
        MainThreadQueue::Instance().DrainQueued();
        if (!cut && PastDeadline()) {
          cut = true;
          session_.Disconnect();
        }
      });
      session_.Connect();
    } else {
      session_.Connect();
    }
  } catch (const std::exception& error) {
    if (cut) {
      ReportCliError(environment_, "no connection within --timeout (" + TimeoutText() + ", " + address + ")");
      return false;
    }
    // A name that was not found is named in the message already.
    const bool named = dynamic_cast<const EIdHostLookupError*>(&error) != nullptr;
    ReportCliError(environment_, std::string(error.what()) + (named ? "" : " (" + address + ")"));
    return false;
  }
  backoff_.Connected(Clock::now(), false);
  return true;
}

bool Session::Send(const std::string& line) {
  if (!environment_.inputIsTerminal || !options_.exec.empty()) return SendCommand(line);
  // Whether this answers a password prompt depends on all text received.
  const bool secret = session_.NextLineIsSecret() || screen_.Secret();
  const TypedCommand typed = CommandFromTerminal(line, session_.Encoding(), secret);
  if (!typed.command) {
    ReportAbove(typed.refusal);
    return false;
  }
  return SendCommand(*typed.command);
}

bool Session::SendCommand(const std::string& command) {
  // Whether this answers a password prompt depends on all text received.
  const bool secret = session_.NextLineIsSecret();
  // An answer to a password prompt is never written out in a message.
  const std::string named = secret ? std::string(kSecretMask) : command;
  if (!session_.IsConnected()) {
    ReportAbove("not connected; not sent: " + named);
    return false;
  }
  try {
    // A password prompt's answer is logged masked.
    session_.SendCommand(secret, [&] { return commandLine_.EnterCommand(command); });
  } catch (const std::exception& error) {
    ReportCliError(environment_, "not sent: " + named + ": " + error.what());
    return false;
  }
  // The history is only kept to send like the window; it stays as short as the console.
  while (history_.count() > session_.Model().consoleLineLimit()) history_.del(0);
  if (keptHistory_) {
    keptHistory_->Add(secret ? kSecretMask : command);
    if (!keptHistory_->SaveIfDue(Clock::now()))
      ReportCliError(environment_, "cannot save the command history to " + keptHistory_->File().string());
  }
  return true;
}

bool Session::Reconnect() {
  const ConsoleConnection& connection = session_.Connection();
  std::chrono::seconds delay = backoff_.Lost(Clock::now());
  std::string line = reconnectAnnouncement(connection.Host(), connection.Port(), delay);
  for (;;) {
    Above([&] { WriteAllIgnoringFailure(environment_.error, line + "\n"); });
    if (!WaitReadingInput(Clock::now() + delay)) return false;
    try {
      struct Attempt {
        bool& flag;
        ~Attempt() { flag = false; }
      } attempt{attempting_ = true};
      session_.Connect();
    } catch (const std::exception& error) {
      // One line for a failed attempt, not the status lines of its socket.
      delay = backoff_.Failed();
      line = reconnectFailedLine(connectFailureReason(error), delay);
      continue;
    }
    backoff_.Connected(Clock::now(), true);
    passwordAnswers_ = 0;
    passwordRefused_ = false;
    Above([&] {
      WriteAllIgnoringFailure(environment_.error, reconnectedLine(connection.Host(), connection.Port()) + "\n");
    });
    return true;
  }
}

bool Session::ReconnectQuiet() const { return attempting_ || backoff_.Settling(Clock::now()); }

bool Session::WaitReadingInput(Clock::time_point deadline) {
  while (inputOpen_) {
    const milliseconds left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds(0)) return true;
    const LoopWaiter::Ready ready = wakeup_.Waiter().Wait(true, left + milliseconds(1));
    // The reader's last requests (its end) run while the wait goes on.
    if (ready.woken) MainThreadQueue::Instance().DrainQueued();
    // Commands typed meanwhile are reported as not sent.
    if (ready.input) ReadTypedInput();
  }
  return false;
}

void Session::ReadTypedInput() {
  if (screen_.Editing()) {
    screen_.ReadKeys();
  } else {
    ReadInput();
  }
}

void Session::StartEditor() {
  if (!options_.exec.empty() || !environment_.inputIsTerminal || !environment_.outputIsTerminal) return;
  if (!LineEditingAvailable()) return;
  std::vector<std::string> history;
  if (keptHistory_) {
    for (const std::string& line : keptHistory_->Lines()) {
      if (line == kSecretMask) continue;
      // Kept as sent; a line this terminal cannot show is not offered.
      if (std::optional<std::string> shown = KeptCommandForTerminal(line, session_.Encoding()))
        history.push_back(std::move(*shown));
    }
  }
  screen_.StartEditor(environment_.input, environment_.output, history,
                      [this](std::optional<std::string> line) { LineTyped(std::move(line)); });
  // What the server has shown of its open line so far is the prompt.
  Above([] {});
}

void Session::LineTyped(std::optional<std::string> line) {
  if (!line) {
    inputOpen_ = false;
    lastActivity_ = Clock::now();
    return;
  }
  // A line refused (Send) is offered by Up: it can be mended.
  screen_.Typed(*line, session_.Prompt().NextLineIsSecret());
  Send(*line);
}

void Session::Above(const std::function<void()>& write) {
  // What was received before goes out first.
  session_.FileWaiting();
  screen_.Above(write, [this] { return session_.Prompt().NextLineIsSecret(); });
}

void Session::ReportAbove(const std::string& message) {
  Above([&] { ReportCliError(environment_, message); });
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
  // A sequence the server left unfinished is shown as U+FFFD.
  session_.FileHeldSequence();
  lines_.WritePartial();
  // A terminal's prompt starts on a line of its own.
  if (environment_.outputIsTerminal && lines_.CurrentLineStarted()) lines_.WriteRaw("\n");
}

int Session::Run() {
  if (!Configure()) return kExitFailure;
  if (!Connect()) return kExitNotConnected;
  const int status = Loop(Start());
  Finish();
  return status;
}

int Session::Start() {
  // What is sent before the password would answer its prompt.
  int status = kExitSuccess;
  if (password_ && !AwaitPasswordAnswer()) {
    status = kExitFailure;
  } else if (!options_.exec.empty()) {
    for (const std::string& command : options_.exec) {
      if (!Send(command)) {
        status = kExitFailure;
        break;
      }
    }
  } else {
    inputOpen_ = true;
    StartEditor();
  }
  lastActivity_ = Clock::now();
  return status;
}

int Session::Loop(int status) {
  reader_ = telnet_->QTelnet().Reader();
  try {
    while (status == kExitSuccess) {
      if (PastDeadline()) {
        ReportCliError(environment_, "the output did not end within --timeout (" + TimeoutText() + ")");
        status = kExitFailure;
        break;
      }
      if (reader_ == nullptr || reader_->Finished()) {
        if (ReadingEnded(status)) continue;
        break;
      }
      if (!Turn()) break;
    }
    session_.FileWaiting();
    RaiseFilingError();
    screen_.StopEditor();
    FinishOutput();
  } catch (const std::exception& error) {
    screen_.DropEditor();
    ReportCliError(environment_, error.what());
    status = kExitFailure;
  }
  reader_ = nullptr;
  return status;
}

bool Session::ReadingEnded(int& status) {
  const std::string message = reader_ != nullptr ? reader_->TerminationMessage() : std::string();
  const bool failed = reader_ != nullptr && message != EIdConnClosedGracefully::kMessage;
  if (failed && message != reportedError_) ReportCliError(environment_, message);
  if (reader_ != nullptr && options_.reconnect && inputOpen_) {
    Above([this] { FinishOutput(); });
    if (!Reconnect()) return false;
    reader_ = telnet_->QTelnet().Reader();
    lastActivity_ = Clock::now();
    return true;
  }
  if (failed) status = kExitFailure;
  return false;
}

bool Session::Turn() {
  const milliseconds quietTime{options_.waitMilliseconds};
  const Clock::time_point now = Clock::now();
  // While the log's backlog holds the reader, the server may have more to
  // send: that is no quiet time.
  if (session_.LogBacklog()->Full()) lastActivity_ = now;
  const milliseconds idle = std::chrono::duration_cast<milliseconds>(now - lastActivity_);
  if (!inputOpen_ && idle >= quietTime) {
    // What the reader handed over as the quiet time ran out is printed,
    // and starts it again.
    if (MainThreadQueue::Instance().DrainQueued() == 0) return false;
    RaiseFilingError();
    return true;
  }
  // Wake for the quiet time's end and to print an open line.
  milliseconds wait = inputOpen_ ? milliseconds(1000) : quietTime - idle;
  if (!screen_.Editing() && lines_.HasUnwrittenText()) {
    wait = std::min(wait, std::max(milliseconds(0), kPartialLineDelay - idle));
  }
  if (deadline_) {
    wait = std::min(wait, std::max(milliseconds(0), std::chrono::ceil<milliseconds>(*deadline_ - now)));
  }
  const LoopWaiter::Ready ready = wakeup_.Waiter().Wait(inputOpen_, wait);
  if (ready.woken) AfterWake();
  if (ready.input && inputOpen_) ReadTypedInput();
  WritePartialWhenQuiet();
  return true;
}

void Session::AfterWake() {
  MainThreadQueue::Instance().DrainQueued();
  RaiseFilingError();
  if (session_.IsConnected()) return;
  // The server closed the connection (or reading failed): everything it
  // sent has been delivered, and the reader is about to end. WaitAndDrain
  // wakes when it has.
  const Clock::time_point deadline = Clock::now() + kReaderEndWait;
  while (!reader_->Finished() && Clock::now() < deadline) {
    MainThreadQueue::Instance().WaitAndDrain(milliseconds(10));
    RaiseFilingError();
  }
}

void Session::WritePartialWhenQuiet() {
  // With the editor, the open line is its prompt.
  if (screen_.Editing() || !lines_.HasUnwrittenText() || Clock::now() - lastActivity_ < kPartialLineDelay) return;
  const Clock::time_point start = Clock::now();
  lines_.WritePartial();
  KeepOutOfQuietTime(start);
}

void Session::RaiseFilingError() const {
  if (filingError_) std::rethrow_exception(filingError_);
}

void Session::Finish() {
  if (keptHistory_ && !keptHistory_->Save()) {
    ReportCliError(environment_, "cannot save the command history to " + keptHistory_->File().string());
  }
  try {
    if (session_.IsConnected()) session_.Disconnect();
  } catch (const std::exception& error) {
    ReportCliError(environment_, error.what());
  }
}

}  // namespace

int RunConsole(const CliOptions& options, const CliEnvironment& environment) {
  // On the heap: the run's buffers are large.
  auto session = std::make_unique<Session>(options, environment);
  return session->Run();
}

}  // namespace kestrova
