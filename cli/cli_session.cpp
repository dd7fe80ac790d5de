// The terminal front end's run: settings, connection, commands and the main loop.
#include "cli/cli_session.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "app/command_line.h"
#include "app/console_model.h"
#include "app/kept_history.h"
#include "app/password_prompt.h"
#include "app/reconnect.h"
#include "app/session_log.h"
#include "app/settings.h"
#include "cli/cli_options.h"
#include "cli/cli_ping.h"
#include "cli/console_printer.h"
#include "cli/line_editor.h"
#include "cli/passwords.h"
#include "cli/terminal.h"
#include "cli/typed_text.h"
#include "net/thread.h"
#include "telnet/overlapped_delivery.h"
#include "telnet/telnet.h"
#include "text/line_breaks.h"
#include "text/text.h"
#include "text/utf8_decoder.h"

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

void Report(const CliEnvironment& environment, const std::string& message) {
  WriteAllIgnoringFailure(environment.error, std::string(kProgramName) + ": " + message + "\n");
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
  TextEncoding encoding = TextEncoding::latin1;
};

// Reads the settings file of --settings, or the window's. A file that cannot
// be read is reported on the error descriptor; its values keep their defaults.
CliSettings ReadCliSettings(const CliOptions& options, const CliEnvironment& environment) {
  CliSettings settings;
  settings.file =
      options.settingsFile ? std::filesystem::path(*options.settingsFile) : CliSettingsFile(environment.programPath);
  MemoryConsoleLines scratchLines;
  // Only for reading the settings; it never writes a time stamp, so it
  // need not load the user's locale.
  ConsoleModel scratch(scratchLines, {}, TimeCodeFormat::twentyFourHour);
  // A value that does not convert is told, and its key keeps its default.
  for (const SettingsProblem& problem : LoadSettings(settings.file, settings.values, scratch)) {
    Report(environment, settingsProblemLine(settings.file, problem));
  }
  if (scratch.consoleLineLimit() >= kMinimumConsoleLineLimit) settings.consoleLineLimit = scratch.consoleLineLimit();
  const std::string encoding = ReadSetting(settings.file, kEncodingKey, "");
  if (const std::optional<TextEncoding> known = parseEncoding(encoding)) {
    settings.encoding = *known;
  } else if (!encoding.empty()) {
    Report(environment, "settings file " + settings.file.string() + ": unknown Encoding '" + encoding +
                            "' (UTF-8 or Latin-1); Latin-1 is used");
  }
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
    // A name that was not found is named in the message already.
    const bool named = dynamic_cast<const EIdHostLookupError*>(&error) != nullptr;
    Report(environment, std::string(error.what()) + (named ? "" : " (ping " + host + ")"));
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
        commandLine_(link_, history_, lines_, commandSource_),
        delivery_([this](const std::string& block) { FileBlock(block); }) {
    // A terminal shows a line of any length: a script reading the output gets
    // each line whole.
    console_.setLineWrap(LineWrap::none);
  }
  ~Session() {
    // The line not ended yet goes into the log too.
    if (log_) console_.endOpenLine();
  }

  int Run();

 private:
  bool Configure();
  bool Connect();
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
  // Starts the line editor when standard input and output are a terminal.
  void StartEditor();
  // A line typed into the editor, or the end of the input.
  void LineTyped(std::optional<std::string> line);
  TextEncoding Encoding() const { return decodeUtf8_ ? TextEncoding::utf8 : TextEncoding::latin1; }
  // Runs write (output to the terminal) with the line being typed taken off
  // the screen, then shows it again below, after the server's open line.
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
  // Files one received block into the console (decoded first in UTF-8
  // mode) and publishes its lines to the log.
  void FileReceived(std::string_view block);
  // Files one block the reader delivered and writes the lines it completes;
  // a failure is kept in filingError_.
  void FileBlock(const std::string& block);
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

  const CliOptions& options_;
  const CliEnvironment& environment_;
  // Declared before the console: the console's last line goes into it
  // before it ends.
  std::unique_ptr<SessionLog> log_;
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

  // The commands kept with the window's (terminal input only), and what
  // tells a password typed at the server's prompt.
  std::unique_ptr<KeptHistory> keptHistory_;
  PasswordPrompt prompt_;
  // Interactive mode on a terminal: the line being typed, edited with the
  // arrow keys, kept below what the server prints.
  std::unique_ptr<LineEditor> editor_;
  // The password to answer the console's prompt with, and how often it was
  // asked for on this connection.
  std::optional<GivenPassword> password_;
  int passwordAnswers_ = 0;
  bool passwordRefused_ = false;

  bool showStatus_ = false;
  // Where the quiet time that ends the run counts from: the last data from
  // the server, moved on by the time spent writing the output since.
  ReconnectBackoff backoff_;
  bool attempting_ = false;
  Clock::time_point lastActivity_ = Clock::now();
  // Why filing received text failed; raised by the main loop.
  std::exception_ptr filingError_;
  bool inputOpen_ = false;
  std::string pendingInput_;
  std::string reportedError_;
  bool decodeUtf8_ = false;
  Utf8Decoder decoder_;
  std::string decoded_;
  // Received blocks are filed while the reader reads the next one.
  OverlappedDelivery delivery_;
};

void Session::FileBlock(const std::string& block) {
  if (filingError_) return;
  prompt_.Received(block);
  const Clock::time_point start = Clock::now();
  try {
    Above([&] {
      FileReceived(block);
      lines_.WriteCompleteLines();
    });
  } catch (const std::exception&) {
    filingError_ = std::current_exception();
  }
  KeepOutOfQuietTime(start);
  AnswerPasswordIfAsked();
}

void Session::AnswerPasswordIfAsked() {
  if (!password_ || filingError_ || !prompt_.AsksForPassword() || !client_.IsConnected()) return;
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
    commandSource_.setCommandText(password_->text);
    char enter = kEnterCharacter;
    commandLine_.Edit1KeyPress(enter);
    if (log_) log_->Command(password_->text, true);
  } catch (const std::exception& error) {
    ReportAbove(std::string("the password was not sent: ") + error.what());
    return;
  }
  prompt_.LineSent();
  // The answer's verdict is awaited from here.
  lastActivity_ = Clock::now();
}

bool Session::AwaitPasswordAnswer() {
  const milliseconds quietTime{options_.waitMilliseconds};
  // The server has the whole quiet time to ask.
  lastActivity_ = Clock::now();
  for (;;) {
    delivery_.FileWaiting();
    if (passwordRefused_) return false;
    // The main loop tells of a failure or the end of the connection.
    if (filingError_ || !client_.IsConnected()) return true;
    const milliseconds idle = std::chrono::duration_cast<milliseconds>(Clock::now() - lastActivity_);
    if (idle >= quietTime) return true;
    if (wakeup_.Waiter().Wait(false, quietTime - idle).woken) MainThreadQueue::Instance().DrainQueued();
  }
}

void Session::KeepOutOfQuietTime(Clock::time_point start) { lastActivity_ += Clock::now() - start; }

void Session::FileReceived(std::string_view block) {
  SessionLog::Exchange exchange;
  if (decodeUtf8_) {
    decoded_.clear();
    decoder_.Decode(block, decoded_);
    block = decoded_;
  } else {
    exchange = [this](std::string& other) { return delivery_.ExchangeFiling(other); };
  }
  // Inside a filing the log takes the received block's storage for its
  // lines instead of copying them; block is not read after this.
  FileLoggedBlock(
      log_.get(), block, [&] { console_.QTelnetDataAvailable(block); }, exchange);
}

bool Session::Configure() {
  const CliSettings settings = ReadCliSettings(options_, environment_);
  client_.Host = options_.host.value_or(settings.values.addressText());
  if (options_.port) {
    client_.Port = *options_.port;
  } else if (const std::optional<int> port = parseServerPort(settings.values.portText())) {
    client_.Port = *port;
  } else {
    Report(environment_,
           badServerPortMessage("Settings file " + settings.file.string() + ", key Port", settings.values.portText()) +
               " --port overrides it.");
    return false;
  }
  console_.setConsoleLineLimit(options_.maxLines ? LimitFromOption(*options_.maxLines) : settings.consoleLineLimit);
  console_.CheckBoxTimeCodeClick(options_.timeCode.value_or(settings.values.timeCodeChecked()));

  const VariableLookup variable = [](const char* name) -> const char* { return std::getenv(name); };
  std::optional<std::string> socksPassword;
  try {
    password_ = ConsolePassword(options_, variable);
    socksPassword = SocksPassword(options_, variable);
  } catch (const std::exception& error) {
    Report(environment_, error.what());
    return false;
  }
  if (options_.socksVersion != TSocksVersion::svNoSocks) {
    TSocksInfo socks;
    socks.Version = options_.socksVersion;
    socks.Host = options_.socksHost;
    socks.Port = options_.socksPort;
    socks.UserID = options_.socksUser;
    if (socksPassword) {
      socks.Password = *socksPassword;
      socks.Authentication = TSocksAuthentication::saUsernamePassword;
    }
    client_.SetSocksInfo(socks);
  }
  client_.SetRecvBufferSize(kReceiveBlockSize);
  decodeUtf8_ = options_.encoding.value_or(settings.encoding) == TextEncoding::utf8;

  if (options_.logFile) {
    // A failure is told once, from the log's writer; the run goes on. A
    // disk that cannot keep up holds the reader, not the output.
    const auto backlog = std::make_shared<ReceiveBacklog>(SessionLog::kBacklogBound);
    log_ = std::make_unique<SessionLog>(
        *options_.logFile, [this](const std::string& message) { Report(environment_, message); }, SessionLog::Clock{},
        backlog);
    client_.SetReceiveBacklog(backlog);
    LogEndedLines(console_, log_.get());
  }

  if (environment_.inputIsTerminal && options_.exec.empty()) {
    keptHistory_ = std::make_unique<KeptHistory>(keptHistoryPath(settings.file));
    keptHistory_->Load();
  }
  client_.OnTelnetCommand = [this](TIdComponent*, TTelnetCommand status) {
    // The recogniser takes the text received before the negotiation first.
    delivery_.FileWaiting();
    if (status != TTelnetCommand::EchoNone) prompt_.ServerEcho(status == TTelnetCommand::EchoRemote);
  };

  showStatus_ = options_.exec.empty() && !options_.quiet;
  client_.OnStatus = [this](void*, TIdStatus status, const std::string& text) { OnStatus(status, text); };
  client_.OnDataAvailable = [this](const std::string& buffer) {
    // Filed right after the delivery, while the reader reads the next
    // block. A failure (the output cannot be written) ends the run in the
    // main loop, not the reader: kept until the loop raises it.
    lastActivity_ = Clock::now();
    if (filingError_) return;
    delivery_.Take(client_, buffer);
  };
  return true;
}

void Session::OnStatus(TIdStatus status, const std::string& text) {
  // The reader's own failure (a reset) is always told. What was received
  // before it has been written already, so the two streams stay in order
  // on a terminal.
  if (status != TIdStatus::stText && (!showStatus_ || ReconnectQuiet())) return;
  Above([&] {
    if (status == TIdStatus::stText) {
      reportedError_ = text;
      Report(environment_, text);
    } else {
      WriteAllIgnoringFailure(environment_.error, text + "\n");
    }
  });
}

bool Session::Connect() {
  try {
    client_.OpenConnection();
  } catch (const std::exception& error) {
    // A name that was not found is named in the message already.
    const bool named = dynamic_cast<const EIdHostLookupError*>(&error) != nullptr;
    Report(environment_, std::string(error.what()) +
                             (named ? "" : " (" + client_.Host + ":" + std::to_string(client_.Port) + ")"));
    return false;
  }
  backoff_.Connected(Clock::now(), false);
  return true;
}

bool Session::Send(const std::string& line) {
  if (!environment_.inputIsTerminal || !options_.exec.empty()) return SendCommand(line);
  // Whether this answers a password prompt depends on all text received.
  delivery_.FileWaiting();
  const bool secret = prompt_.NextLineIsSecret() || (editor_ && editor_->Secret());
  const TypedCommand typed = CommandFromTerminal(line, Encoding(), secret);
  if (!typed.command) {
    ReportAbove(typed.refusal);
    return false;
  }
  return SendCommand(*typed.command);
}

bool Session::SendCommand(const std::string& command) {
  // Whether this answers a password prompt depends on all text received.
  delivery_.FileWaiting();
  const bool secret = prompt_.NextLineIsSecret();
  // An answer to a password prompt is never written out in a message.
  const std::string named = secret ? std::string(kSecretMask) : command;
  if (!client_.IsConnected()) {
    ReportAbove("not connected; not sent: " + named);
    return false;
  }
  try {
    commandSource_.setCommandText(command);
    char enter = kEnterCharacter;
    commandLine_.Edit1KeyPress(enter);
    // A password prompt's answer is logged masked.
    if (log_) log_->Command(command, secret);
  } catch (const std::exception& error) {
    Report(environment_, "not sent: " + named + ": " + error.what());
    return false;
  }
  // The history is only kept to send like the window; it stays as short as the console.
  while (history_.count() > console_.consoleLineLimit()) history_.del(0);
  prompt_.LineSent();
  if (keptHistory_) {
    keptHistory_->Add(secret ? kSecretMask : command);
    if (!keptHistory_->SaveIfDue(Clock::now()))
      Report(environment_, "cannot save the command history to " + keptHistory_->File().string());
  }
  return true;
}

bool Session::Reconnect() {
  std::chrono::seconds delay = backoff_.Lost(Clock::now());
  std::string line = reconnectAnnouncement(client_.Host, client_.Port, delay);
  for (;;) {
    Above([&] { WriteAllIgnoringFailure(environment_.error, line + "\n"); });
    if (!WaitReadingInput(Clock::now() + delay)) return false;
    try {
      struct Attempt {
        bool& flag;
        ~Attempt() { flag = false; }
      } attempt{attempting_ = true};
      client_.OpenConnection();
    } catch (const std::exception& error) {
      // One line for a failed attempt, not the status lines of its socket.
      delay = backoff_.Failed();
      line = reconnectFailedLine(connectFailureReason(error), delay);
      continue;
    }
    backoff_.Connected(Clock::now(), true);
    console_.startNewText();
    prompt_.Reset();
    passwordAnswers_ = 0;
    passwordRefused_ = false;
    Above([&] {
      WriteAllIgnoringFailure(environment_.error, reconnectedLine(client_.Host, client_.Port) + "\n");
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
    if (ready.input) {
      if (editor_) {
        editor_->ReadAvailable();
      } else {
        ReadInput();
      }
    }
  }
  return false;
}

void Session::StartEditor() {
  if (!options_.exec.empty() || !environment_.inputIsTerminal || !environment_.outputIsTerminal) return;
  if (!LineEditingAvailable()) return;
  editor_ = std::make_unique<LineEditor>(environment_.input, environment_.output,
                                         [this](std::optional<std::string> line) { LineTyped(std::move(line)); });
  if (keptHistory_) {
    for (const std::string& line : keptHistory_->Lines()) {
      if (line == kSecretMask) continue;
      // Kept as sent; a line this terminal cannot show is not offered.
      if (const std::optional<std::string> shown = KeptCommandForTerminal(line, Encoding()))
        editor_->AddHistory(*shown);
    }
  }
  // What the server has shown of its open line so far is the prompt.
  Above([] {});
}

void Session::LineTyped(std::optional<std::string> line) {
  if (!line) {
    inputOpen_ = false;
    lastActivity_ = Clock::now();
    return;
  }
  // The server's open line was the prompt of this line: it stays on the
  // screen as it is.
  lines_.PassPartial();
  editor_->SetPrompt("");
  // A password typed at the server's prompt is not offered again by Up. A
  // line refused (Send) is: Up brings it back to be mended.
  if (!editor_->Secret() && !prompt_.NextLineIsSecret()) editor_->AddHistory(*line);
  Send(*line);
}

void Session::Above(const std::function<void()>& write) {
  // What was received before goes out first.
  delivery_.FileWaiting();
  if (!editor_) {
    write();
    return;
  }
  editor_->Hide();
  try {
    write();
  } catch (...) {
    editor_->Show();
    throw;
  }
  // A long line written in pieces stops inside a row: the editor goes on
  // the row below, or taking it off the screen again would erase the end of
  // the piece.
  if (lines_.OutputEndsInsideALine()) lines_.WriteRaw("\n");
  // The server's open line is the editor's prompt; it is written as a line
  // of its own once it is complete.
  std::string open;
  if (lines_.count() > 0 && !lines_.CurrentLineStarted()) AppendEscaped(open, lines_.get(lines_.count() - 1));
  editor_->SetPrompt(open);
  editor_->SetSecret(prompt_.NextLineIsSecret());
  editor_->Show();
}

void Session::ReportAbove(const std::string& message) {
  Above([&] { Report(environment_, message); });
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
  if (decodeUtf8_ && decoder_.Held() > 0) {
    decoded_.clear();
    decoder_.Finish(decoded_);
    console_.QTelnetDataAvailable(decoded_);
  }
  lines_.WritePartial();
  // A terminal's prompt starts on a line of its own.
  if (environment_.outputIsTerminal && lines_.CurrentLineStarted()) lines_.WriteRaw("\n");
}

int Session::Run() {
  if (!Configure()) return kExitFailure;
  if (!Connect()) return kExitNotConnected;

  int status = kExitSuccess;
  // What is sent before the password would answer its prompt.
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

  TIdTelnetReadThread* reader = client_.Reader();
  const milliseconds quietTime{options_.waitMilliseconds};
  try {
    while (status == kExitSuccess) {
      if (reader == nullptr || reader->Finished()) {
        // The server closed the connection, or reading failed.
        const std::string message = reader != nullptr ? reader->TerminationMessage() : std::string();
        const bool failed = reader != nullptr && message != EIdConnClosedGracefully::kMessage;
        if (failed && message != reportedError_) Report(environment_, message);
        if (reader != nullptr && options_.reconnect && inputOpen_) {
          Above([this] { FinishOutput(); });
          if (!Reconnect()) break;
          reader = client_.Reader();
          lastActivity_ = Clock::now();
          continue;
        }
        if (failed) status = kExitFailure;
        break;
      }
      const Clock::time_point now = Clock::now();
      // While the log's backlog holds the reader, the server may have more
      // to send: that is no quiet time.
      if (log_ && log_->Backlog()->Full()) lastActivity_ = now;
      const milliseconds idle = std::chrono::duration_cast<milliseconds>(now - lastActivity_);
      if (!inputOpen_ && idle >= quietTime) {
        // What the reader handed over as the quiet time ran out is printed,
        // and starts it again.
        if (MainThreadQueue::Instance().DrainQueued() == 0) break;
        if (filingError_) std::rethrow_exception(filingError_);
        continue;
      }

      // Wake for the quiet time's end and to print an open line.
      milliseconds wait = inputOpen_ ? milliseconds(1000) : quietTime - idle;
      if (!editor_ && lines_.HasUnwrittenText()) {
        wait = std::min(wait, std::max(milliseconds(0), kPartialLineDelay - idle));
      }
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
      if (ready.input && inputOpen_) {
        if (editor_) {
          editor_->ReadAvailable();
        } else {
          ReadInput();
        }
      }

      // With the editor, the open line is its prompt.
      if (!editor_ && lines_.HasUnwrittenText() && Clock::now() - lastActivity_ >= kPartialLineDelay) {
        const Clock::time_point start = Clock::now();
        lines_.WritePartial();
        KeepOutOfQuietTime(start);
      }
    }
    delivery_.FileWaiting();
    if (filingError_) std::rethrow_exception(filingError_);
    if (editor_) editor_->Hide();
    editor_.reset();
    FinishOutput();
  } catch (const std::exception& error) {
    editor_.reset();
    Report(environment_, error.what());
    status = kExitFailure;
  }
  reader = nullptr;
  if (keptHistory_ && !keptHistory_->Save()) {
    Report(environment_, "cannot save the command history to " + keptHistory_->File().string());
  }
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
    WriteAllIgnoringFailure(environment.output, CliHelpText());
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
