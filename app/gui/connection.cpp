// The telnet client as the window's console connection.
#include "app/gui/connection.h"

#include <utility>

#include "net/thread.h"

namespace kestrova {

TelnetConnection::TelnetConnection() {
  telnet_.Port = 23;
  telnet_.SetTerminal("dumb");
  telnet_.SetRecvBufferSize(kRecvBufferSize);
  // Copies of the handlers: a handler may replace the window's events.
  // Every event files a block still waiting first, so the window sees the
  // events in the order of their causes.
  telnet_.OnStatus = [this](void*, TIdStatus, const std::string& text) {
    FilePending();
    if (const auto handler = OnStatus) handler(text);
  };
  telnet_.OnConnected = [this](void*) {
    FilePending();
    if (const auto handler = OnConnected) handler();
  };
  telnet_.OnDisconnected = [this](void*) {
    FilePending();
    if (const auto handler = OnDisconnected) handler();
  };
  telnet_.OnDataAvailable = [this](const std::string& buffer) {
    // The block is taken from the reader and handed to the window right
    // after the delivery, once the reader reads on: the window's work on
    // one block overlaps the reading of the next, without a copy.
    FilePending();
    if (filingError_) std::rethrow_exception(std::exchange(filingError_, nullptr));
    if (hasPending_) {
      // A filing under way (its handler let the event loop run) has not
      // reached the block taken before this one: the two go together.
      pending_.append(buffer);
      return;
    }
    if (!telnet_.ExchangeReceived(pending_)) {
      if (const auto handler = OnDataAvailable) handler(buffer);
      return;
    }
    hasPending_ = true;
    MainThreadQueue::Instance().AfterRequest([this, alive = std::weak_ptr<bool>(alive_)] {
      if (!alive.expired()) FilePending();
    });
  };
  telnet_.OnTelnetCommand = [this](TIdComponent*, TTelnetCommand status) {
    FilePending();
    // DONT ECHO (EchoNone) is about the client's echo, not the server's.
    if (status == TTelnetCommand::EchoNone) return;
    if (const auto handler = OnServerEcho) handler(status == TTelnetCommand::EchoRemote);
  };
}

bool TelnetConnection::IsConnected() { return !connecting_ && telnet_.IsConnected(); }

void TelnetConnection::SendLine(const std::string& text) { telnet_.SendLine(text); }

std::string TelnetConnection::Host() const { return telnet_.Host; }

int TelnetConnection::Port() const { return telnet_.Port; }

void TelnetConnection::SetHost(const std::string& host) { telnet_.Host = host; }

void TelnetConnection::SetPort(int port) { telnet_.Port = port; }

void TelnetConnection::Connect() {
  FilePending();
  struct Connecting {
    bool& flag;
    explicit Connecting(bool& f) : flag(f) { flag = true; }
    ~Connecting() { flag = false; }
  } connecting(connecting_);
  telnet_.OpenConnection();
}

void TelnetConnection::Disconnect() {
  FilePending();
  telnet_.CloseConnection();
}

void TelnetConnection::FilePending() {
  // A block that arrives while one is filed (the window's handler let the
  // event loop run) is filed after it, by the loop below.
  if (filingNow_) return;
  const std::weak_ptr<bool> alive = alive_;
  filingNow_ = true;
  try {
    while (hasPending_) {
      hasPending_ = false;
      filing_.swap(pending_);
      if (const auto handler = OnDataAvailable) handler(filing_);
      // The handler may have destroyed this connection.
      if (alive.expired()) return;
    }
  } catch (...) {
    if (alive.expired()) return;
    filingError_ = std::current_exception();
  }
  filingNow_ = false;
}

}  // namespace kestrova
