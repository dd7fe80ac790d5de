// One console session: a connection to a console server and the one chain that files what it receives (delivery,
// decoder, password prompt, console model, session log), driven alike by the window and by kestrova-cli.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/console_connection.h"
#include "app/console_lines.h"
#include "app/console_model.h"
#include "app/password_prompt.h"
#include "app/session_log.h"
#include "net/receive_backlog.h"
#include "telnet/overlapped_delivery.h"
#include "telnet/received_block.h"
#include "text/text.h"
#include "text/utf8_decoder.h"

namespace kestrova {

// How a session is made. Every member may stay empty.
struct ConsoleSessionOptions {
  // The connection; empty: a TelnetConnection with its default reads.
  std::unique_ptr<ConsoleConnection> connection;
  // The memory the session log may hold before the connection's reading
  // waits for it; 0: SessionLog::kBacklogBound.
  std::size_t logBacklogBound = 0;
  // The console model's clock and time stamp (see ConsoleModel).
  ConsoleModel::Clock clock;
  TimeCodeFormat timeCodeFormat = TimeCodeFormat::userLocale;
};

// Owns one console's connection and everything a received block passes
// through on its way into the console: the delivery that files each block
// right after the reader hands it over (while the reader reads the next
// one), the UTF-8 decoder, the password-prompt recogniser, the console
// model over the front end's line store, and the session log with the
// backlog that holds the reader while the log's disk falls behind. A block
// travels by move (ReceivedBlock): from the reader to the model and the
// log, and back to the reader's pool once the last of them lets it go.
//
// The front end (a window's tab, kestrova-cli) gives the line store, sets
// the events and drives the session: connect, send, log, encoding. It
// wires none of the chain itself. Nothing here is global: several sessions
// live side by side in one process, each with its connection's own reader.
//
// Events fire in the main thread. Every event first files the block still
// waiting, so the front end sees them in the order of their causes. An
// exception an event raises goes back to the connection's operation that
// raised it (an exception while a block is filed ends the reader at its next
// delivery). The session is made, driven and destroyed in the main thread,
// the one that drains MainThreadQueue. Destruction ends the log first
// (everything queued is written), then closes the connection silently.
class ConsoleSession final : public CommandLink {
 public:
  // console: the line store the model writes to; outlives the session.
  explicit ConsoleSession(ConsoleLines& console, ConsoleSessionOptions options = {});
  ~ConsoleSession() override;
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  // The connection's progress (see ConsoleConnection::OnStatus).
  std::function<void(TIdStatus status, const std::string& text)> OnStatus;
  // A connection is up; raised before its reader starts, after the console,
  // the decoder and the password prompt have started afresh.
  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;
  // The lines to show: raised for every received block with its text (as
  // received, readable until file runs) and file, which puts the block's
  // lines into the console and the log. The front end calls file once (or
  // not at all, to drop the block) and shows what it added. Empty: the
  // block is filed, and the line store shows it by itself.
  std::function<void(std::string_view text, const std::function<void()>& file)> OnReceived;

  ConsoleConnection& Connection() { return *connection_; }
  ConsoleModel& Model() { return model_; }
  const ConsoleModel& Model() const { return model_; }
  // Whether what the server shows asks for a secret (see PasswordPrompt).
  // The server's echo negotiation reaches the front end through it.
  const PasswordPrompt& Prompt() const { return prompt_; }

  // Opens the connection to the connection's host and port (see
  // ConsoleConnection::Connect).
  void Connect();
  // Closes it; nothing when none is open.
  void Disconnect();
  // Files the block the reader handed over and that is not filed yet, if
  // any: before the front end reads the console or the prompt state.
  void FileWaiting();

  // The command line's link: whether the connection is open, and sending
  // text (lines separated by CR) with each line handed to the session log,
  // masked while SendCommand sends a secret.
  bool IsConnected() override;
  void SendLine(const std::string& text) override;

  // Whether the next line sent answers a password prompt, after everything
  // received has been filed.
  bool NextLineIsSecret();
  // Runs send, which sends one command through SendLine (as the command
  // line does), with what it sends logged masked when secret. When send
  // returns true, the prompt shown counts as answered. Returns what send
  // returned; its exceptions pass.
  bool SendCommand(bool secret, const std::function<bool()>& send);

  // How received bytes are filed: Latin-1 (each byte one character, the
  // default) or UTF-8 (decoded: an ill-formed sequence becomes U+FFFD, a
  // sequence cut between blocks is filed once whole). A sequence held from
  // the last block is filed (as U+FFFD) before the encoding changes.
  void SetEncoding(TextEncoding encoding);
  TextEncoding Encoding() const { return encoding_; }
  // Files a sequence the decoder holds (as U+FFFD): the server's text ends
  // here.
  void FileHeldSequence();

  // Clears the console: the line not ended yet goes into the log first, and
  // the text that follows starts afresh.
  void ClearConsole();

  // Starts the session log into base's file of each day (an earlier log
  // ends first, with the line not ended yet). onError: a failure's message,
  // once, from the log's writer thread.
  void StartLog(const std::filesystem::path& base, SessionLog::ErrorHandler onError);
  // Ends the session log: the line not ended yet, and everything queued, is
  // written. Nothing when there is none.
  void StopLog();
  // The running session log, or nullptr.
  SessionLog* Log() const { return log_.get(); }
  // What the session log holds in memory; the connection's reader waits
  // while it is full. The same for every log of the session.
  const std::shared_ptr<ReceiveBacklog>& LogBacklog() const { return logBacklog_; }

 private:
  void BindConnection();
  void Connected();
  // Files one block the delivery hands on: the prompt sees it, then it goes
  // (decoded in UTF-8) to the console and the log, inside OnReceived.
  void FileBlock(ReceivedBlock block);
  void FileText(ReceivedBlock block);

  ConsoleModel model_;
  std::unique_ptr<SessionLog> log_;
  const std::shared_ptr<ReceiveBacklog> logBacklog_;
  PasswordPrompt prompt_;
  TextEncoding encoding_ = TextEncoding::latin1;
  // With UTF-8: holds a sequence cut at the end of a block until the next.
  Utf8Decoder decoder_;
  std::string decoded_;
  // Whether the command line being sent answers a password prompt (the log
  // masks it); set only while SendCommand sends it.
  bool sendingSecret_ = false;
  OverlappedDelivery delivery_;
  // Last: destroyed first, so no delivery reaches the parts above once they
  // are gone.
  std::unique_ptr<ConsoleConnection> connection_;
};

}  // namespace kestrova
