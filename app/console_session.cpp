// One console session: its connection and the chain that files what it receives.
#include "app/console_session.h"

#include <utility>

#include "text/line_breaks.h"

namespace kestrova {

ConsoleSession::ConsoleSession(ConsoleLines& console, ConsoleSessionOptions options)
    : model_(console, std::move(options.clock), options.timeCodeFormat),
      logBacklog_(std::make_shared<ReceiveBacklog>(options.logBacklogBound != 0 ? options.logBacklogBound
                                                                                : SessionLog::kBacklogBound)),
      delivery_([this](ReceivedBlock block) { FileBlock(std::move(block)); }),
      connection_(options.connection ? std::move(options.connection) : std::make_unique<TelnetConnection>()) {
  BindConnection();
}

ConsoleSession::~ConsoleSession() {
  // A block the reader delivers from here on (closing the connection waits
  // for the reader, running the main-thread queue) reaches the console only.
  StopLog();
}

void ConsoleSession::BindConnection() {
  // Every event files the block still waiting first.
  connection_->OnStatus = [this](TIdStatus status, const std::string& text) {
    delivery_.FileWaiting();
    if (const auto handler = OnStatus) handler(status, text);
  };
  connection_->OnConnected = [this] {
    delivery_.FileWaiting();
    Connected();
  };
  connection_->OnDisconnected = [this] {
    delivery_.FileWaiting();
    if (const auto handler = OnDisconnected) handler();
  };
  connection_->OnDataAvailable = [this](ReceivedBlock block) { delivery_.Take(std::move(block)); };
  connection_->OnServerEcho = [this](bool willEcho) {
    // The recogniser takes the text received before the negotiation first.
    delivery_.FileWaiting();
    prompt_.ServerEcho(willEcho);
  };
  connection_->SetReceiveBacklog(logBacklog_);
}

void ConsoleSession::Connected() {
  // The reader starts after this: everything it delivers is the new server's.
  model_.startNewText();
  prompt_.Reset();
  decoder_.Reset();
  if (const auto handler = OnConnected) handler();
}

void ConsoleSession::Connect() {
  delivery_.FileWaiting();
  connection_->Connect();
}

void ConsoleSession::Disconnect() {
  delivery_.FileWaiting();
  connection_->Disconnect();
}

void ConsoleSession::FileWaiting() { delivery_.FileWaiting(); }

void ConsoleSession::FileBlock(ReceivedBlock block) {
  prompt_.Received(block.Text());
  if (const auto handler = OnReceived) {
    handler(block.Text(), [&] { FileText(std::move(block)); });
  } else {
    FileText(std::move(block));
  }
}

void ConsoleSession::FileText(ReceivedBlock block) {
  if (encoding_ == TextEncoding::latin1) {
    // The block goes to the log whole: the log keeps it for the lines that
    // lie in it instead of copying them.
    FileLoggedBlock(log_.get(), std::move(block), [&](std::string_view text) { model_.QTelnetDataAvailable(text); });
    return;
  }
  decoded_.clear();
  decoder_.Decode(block.Text(), decoded_);
  // The decoded lines are copied into the log; the block goes back now.
  block = ReceivedBlock();
  try {
    model_.QTelnetDataAvailable(decoded_);
  } catch (...) {
    if (log_) log_->Publish();
    throw;
  }
  if (log_) log_->Publish();
}

bool ConsoleSession::IsConnected() { return connection_->IsConnected(); }

void ConsoleSession::SendLine(const std::string& text) {
  delivery_.FileWaiting();
  connection_->SendLine(text);
  if (!log_) return;
  // Sent as the command (or the scratch pad's lines, separated by CR) and a CR.
  forEachLine(withoutCarriageReturn(text), [&](std::string_view line, bool) { log_->Command(line, sendingSecret_); });
}

bool ConsoleSession::NextLineIsSecret() {
  delivery_.FileWaiting();
  return prompt_.NextLineIsSecret();
}

bool ConsoleSession::SendCommand(bool secret, const std::function<bool()>& send) {
  struct Sending {
    bool& flag;
    ~Sending() { flag = false; }
  } sending{sendingSecret_ = secret};
  if (!send()) return false;
  prompt_.LineSent();
  return true;
}

void ConsoleSession::SetEncoding(TextEncoding encoding) {
  if (encoding_ != encoding) {
    // A sequence held from the last block is shown before the mode changes.
    FileHeldSequence();
    decoder_.Reset();
  }
  encoding_ = encoding;
  model_.setKeepSequences(encoding == TextEncoding::utf8);
}

void ConsoleSession::FileHeldSequence() {
  if (decoder_.Held() == 0) return;
  decoded_.clear();
  decoder_.Finish(decoded_);
  model_.QTelnetDataAvailable(decoded_);
}

void ConsoleSession::ClearConsole() {
  // The line the clearing takes away goes into the log first.
  model_.endOpenLine();
  if (log_) log_->Publish();
  model_.lines().clear();
  model_.startNewText();
}

void ConsoleSession::StartLog(const std::filesystem::path& base, SessionLog::ErrorHandler onError) {
  model_.endOpenLine();
  log_.reset();
  log_ = std::make_unique<SessionLog>(base, std::move(onError), SessionLog::Clock{}, logBacklog_);
  LogEndedLines(model_, log_.get());
}

void ConsoleSession::StopLog() {
  if (!log_) return;
  model_.endOpenLine();
  LogEndedLines(model_, nullptr);
  log_.reset();
}

}  // namespace kestrova
