// The telnet client as a console session's connection.
#include "app/console_connection.h"

#include <utility>

namespace kestrova {

TelnetConnection::TelnetConnection(int recvBufferSize) {
  // These are the defaults for a plain session. SetHost and SetPort change them before the next
  // Connect.
  telnet_.Port = 23;
  telnet_.SetTerminal("dumb");
  telnet_.SetRecvBufferSize(recvBufferSize);
  // Copies of the handlers: a handler may replace the events.
  telnet_.OnStatus = [this](void*, TIdStatus status, const std::string& text) {
    // An unassigned std::function tests false, so an event without a handler is dropped.
    if (const auto handler = OnStatus) handler(status, text);
  };
  telnet_.OnConnected = [this](void*) {
    if (const auto handler = OnConnected) handler();
  };
  telnet_.OnDisconnected = [this](void*) {
    if (const auto handler = OnDisconnected) handler();
  };
  telnet_.OnDataAvailable = [this](ReceivedBlock block) {
    if (const auto handler = OnDataAvailable) handler(std::move(block));
  };
  telnet_.OnTelnetCommand = [this](TIdComponent*, TTelnetCommand status) {
    // DONT ECHO (EchoNone) is about the client's echo, not the server's.
    if (status == TTelnetCommand::EchoNone) return;
    // Only EchoRemote reports true; every other status that gets this far reports false.
    if (const auto handler = OnServerEcho) handler(status == TTelnetCommand::EchoRemote);
  };
}

// connecting_ masks the client's state for the whole of Connect. Handlers fired during it, such as
// OnConnected, therefore see no connection yet and cannot send.
bool TelnetConnection::IsConnected() { return !connecting_ && telnet_.IsConnected(); }

void TelnetConnection::SendLine(const std::string& text) { telnet_.SendLine(text); }

std::string TelnetConnection::Host() const { return telnet_.Host; }

int TelnetConnection::Port() const { return telnet_.Port; }

void TelnetConnection::SetHost(const std::string& host) { telnet_.Host = host; }

void TelnetConnection::SetPort(int port) { telnet_.Port = port; }

void TelnetConnection::Connect() {
  // The guard clears connecting_ whether OpenConnection returns or raises, so a failed Connect
  // does not leave IsConnected false for good.
  struct Connecting {
    bool& flag;
    explicit Connecting(bool& f) : flag(f) { flag = true; }
    ~Connecting() { flag = false; }
  } connecting(connecting_);
  telnet_.OpenConnection();
}

void TelnetConnection::Disconnect() { telnet_.CloseConnection(); }

}  // namespace kestrova
