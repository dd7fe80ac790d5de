// A console session's view of its connection: the operations and events a session uses, and the adapter through
// which the telnet client provides them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "net/component.h"
#include "net/receive_backlog.h"
#include "telnet/received_block.h"
#include "telnet/telnet.h"

namespace kestrova {

// A console connection as a console session drives it. IsConnected and
// SendLine (text followed by CR LF) come from the command line's needs.
// Events fire in the main thread; an exception a handler raises goes back to
// the operation that fired it. Operations are called in the main thread.
class ConsoleConnection : public CommandLink {
 public:
  // Host and port used by the next Connect.
  virtual std::string Host() const = 0;
  virtual int Port() const = 0;
  virtual void SetHost(const std::string& host) = 0;
  virtual void SetPort(int port) = 0;
  // Opens the connection to Host:Port; raises the connection's exception
  // when that fails.
  virtual void Connect() = 0;
  // Closes the connection; nothing when none is open. Called while a
  // Connect is under way (from one of the GUI turns it gives), it ends that
  // Connect, which then raises EIdConnClosedGracefully.
  virtual void Disconnect() = 0;

  // Where a consumer of the received text that may fall behind (the
  // session log) counts what it holds: while that is full, the connection
  // reads nothing more. Nothing where the connection cannot wait.
  virtual void SetReceiveBacklog(std::shared_ptr<ReceiveBacklog> /*backlog*/) {}

  // The connection's progress ("Connecting to %s.", ...; stText: a failure
  // of the reading, such as a reset).
  std::function<void(TIdStatus status, const std::string& statusText)> OnStatus;
  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;
  // The text part of one received block, handed over by move.
  std::function<void(ReceivedBlock block)> OnDataAvailable;
  // The server's echo negotiation: true for WILL ECHO, false for WONT ECHO.
  // Raised before the text of the block that held it.
  std::function<void(bool willEcho)> OnServerEcho;
};

// The telnet client (port 23, terminal "dumb", reads of the given size) as a
// console connection. Every event of the client is passed on in the main
// thread, with the block the reader delivers. Connect raises
// EIdTelnetClientConnectError "server not responding" when the server cannot
// be reached. The main thread must drain MainThreadQueue (the window's event
// loop does, see DrainMainThreadQueueFromEventLoop; kestrova-cli's loop
// does) for received text to arrive.
class TelnetConnection final : public ConsoleConnection {
 public:
  // The window's reads.
  static constexpr int kRecvBufferSize = 8192;

  explicit TelnetConnection(int recvBufferSize = kRecvBufferSize);

  // False while a Connect is under way: nothing can be sent before it ends.
  bool IsConnected() override;
  void SendLine(const std::string& text) override;
  std::string Host() const override;
  int Port() const override;
  void SetHost(const std::string& host) override;
  void SetPort(int port) override;
  void Connect() override;
  void Disconnect() override;
  void SetReceiveBacklog(std::shared_ptr<ReceiveBacklog> backlog) override {
    telnet_.SetReceiveBacklog(std::move(backlog));
  }

  // The client itself, for what only a telnet client has (SOCKS, its reader).
  TIdTelnet& QTelnet() { return telnet_; }

 private:
  TIdTelnet telnet_;
  bool connecting_ = false;
};

}  // namespace kestrova
