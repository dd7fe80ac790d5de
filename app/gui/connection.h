// The window's view of its telnet connection: the operations and events the
// window uses, and the adapter through which the telnet client provides them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "net/receive_backlog.h"
#include "telnet/overlapped_delivery.h"
#include "telnet/telnet.h"

namespace kestrova {

// A console connection as the main window drives it. IsConnected and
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

  // Status text of the connection's progress ("Connecting to %s.", ...).
  std::function<void(const std::string& statusText)> OnStatus;
  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;
  // The text part of one received block.
  std::function<void(std::string_view buffer)> OnDataAvailable;
  // Inside OnDataAvailable: swaps other with the storage of the block being
  // passed on and returns true, so that the handler keeps that block's
  // bytes without a copy (the buffer must not be read after that); false,
  // with other unchanged, where the connection cannot.
  virtual bool ExchangeDelivered(std::string& /*other*/) { return false; }
  // Where a consumer of the received text that may fall behind (the
  // session log) counts what it holds: while that is full, the connection
  // reads nothing more. Nothing where the connection cannot wait.
  virtual void SetReceiveBacklog(std::shared_ptr<ReceiveBacklog> /*backlog*/) {}

  // The server's echo negotiation: true for WILL ECHO, false for WONT ECHO.
  // Raised before the text of the block that held it.
  std::function<void(bool willEcho)> OnServerEcho;
};

// The window's telnet client QTelnet (port 23, terminal "dumb", 8192-byte
// reads) as a console connection. Its status events give their text, and
// every event of the client is passed on in the main thread. A received
// block is taken from the reader and passed on right after its delivery,
// while the reader reads the next one; an exception OnDataAvailable raises
// then ends the reader at its next delivery. Connect raises
// EIdTelnetClientConnectError "server not responding" when the server cannot
// be reached. The main thread must drain MainThreadQueue (the event loop
// does, see DrainMainThreadQueueFromEventLoop) for received text to arrive.
class TelnetConnection final : public ConsoleConnection {
 public:
  static constexpr int kRecvBufferSize = 8192;

  TelnetConnection();

  // False while a Connect is under way: nothing can be sent before it ends.
  bool IsConnected() override;
  void SendLine(const std::string& text) override;
  std::string Host() const override;
  int Port() const override;
  void SetHost(const std::string& host) override;
  void SetPort(int port) override;
  void Connect() override;
  void Disconnect() override;
  bool ExchangeDelivered(std::string& other) override { return delivery_.ExchangeFiling(other); }
  void SetReceiveBacklog(std::shared_ptr<ReceiveBacklog> backlog) override {
    telnet_.SetReceiveBacklog(std::move(backlog));
  }

  TIdTelnet& QTelnet() { return telnet_; }

 private:
  TIdTelnet telnet_;
  bool connecting_ = false;
  // Received blocks go to OnDataAvailable while the reader reads on.
  OverlappedDelivery delivery_;
};

}  // namespace kestrova
