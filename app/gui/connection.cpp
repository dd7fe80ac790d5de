// The telnet client as the window's console connection.
#include "app/gui/connection.h"

namespace kestrova {

TelnetConnection::TelnetConnection()
    : delivery_([this](const std::string& block) {
        if (const auto handler = OnDataAvailable) handler(block);
      }) {
  telnet_.Port = 23;
  telnet_.SetTerminal("dumb");
  telnet_.SetRecvBufferSize(kRecvBufferSize);
  // Copies of the handlers: a handler may replace the window's events.
  // Every event files a block still waiting first, so the window sees the
  // events in the order of their causes.
  telnet_.OnStatus = [this](void*, TIdStatus, const std::string& text) {
    delivery_.FileWaiting();
    if (const auto handler = OnStatus) handler(text);
  };
  telnet_.OnConnected = [this](void*) {
    delivery_.FileWaiting();
    if (const auto handler = OnConnected) handler();
  };
  telnet_.OnDisconnected = [this](void*) {
    delivery_.FileWaiting();
    if (const auto handler = OnDisconnected) handler();
  };
  telnet_.OnDataAvailable = [this](const std::string& buffer) { delivery_.Take(telnet_, buffer); };
  telnet_.OnTelnetCommand = [this](TIdComponent*, TTelnetCommand status) {
    delivery_.FileWaiting();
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
  delivery_.FileWaiting();
  struct Connecting {
    bool& flag;
    explicit Connecting(bool& f) : flag(f) { flag = true; }
    ~Connecting() { flag = false; }
  } connecting(connecting_);
  telnet_.OpenConnection();
}

void TelnetConnection::Disconnect() {
  delivery_.FileWaiting();
  telnet_.CloseConnection();
}

}  // namespace kestrova
