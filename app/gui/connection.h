// The window's view of its telnet connection: the operations and events the
// window uses, which the telnet client satisfies through an adapter.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/command_line.h"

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
  // Closes the connection; nothing when none is open.
  virtual void Disconnect() = 0;

  // Status text of the connection's progress ("Connecting to %s.", ...).
  std::function<void(const std::string& statusText)> OnStatus;
  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;
  // The text part of one received block.
  std::function<void(std::string_view buffer)> OnDataAvailable;
};

// The connection of a window that has no telnet client: never connected.
// SendLine and Connect raise std::runtime_error "No telnet client.".
class DetachedConnection final : public ConsoleConnection {
 public:
  bool IsConnected() override { return false; }
  void SendLine(const std::string& text) override;
  std::string Host() const override { return host_; }
  int Port() const override { return port_; }
  void SetHost(const std::string& host) override { host_ = host; }
  void SetPort(int port) override { port_ = port; }
  void Connect() override;
  void Disconnect() override {}

 private:
  std::string host_;
  int port_ = 23;
};

}  // namespace kestrova
