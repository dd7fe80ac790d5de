// A console server for the window tests: listens on 127.0.0.1 and an
// ephemeral port, keeps every byte its clients send (the wire), sends what
// the test asks and closes a client on request. The system's own sockets
// (tests/net/support/socket_shim.h) on a thread of its own, independent of
// the code under test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kestrova::testing {

class WireServer {
 public:
  // receiveBuffer, when not 0, is the receive buffer of every connection
  // (with reading paused, a client can send little before it has to wait).
  explicit WireServer(int receiveBuffer = 0);
  // Closes the listener and every connection and joins the thread.
  ~WireServer();
  WireServer(const WireServer&) = delete;
  WireServer& operator=(const WireServer&) = delete;

  int Port() const { return port_; }
  // Connections accepted so far, and those whose client has closed its side.
  int Accepted() const;
  int ClientsGone() const;
  // Every byte received so far, of all connections in order.
  std::string Wire() const;
  // Sends bytes to the newest connection.
  void Send(std::string bytes);
  // Closes the newest connection (an orderly end of stream).
  void CloseClient();
  // Resets the newest connection (the client's next read fails).
  void ResetClient();
  // From now on, sends text to every connection as it is accepted and then
  // closes it (an orderly end of stream): a server that turns every client
  // away.
  void TurnAwayWith(std::string text);
  // Stops and restarts reading from the connections.
  void PauseReading();
  void ResumeReading();

 private:
  struct Connection;
  void Loop();
  void Wake();
  void RunCommands();
  static void SendAll(int fd, const std::string& bytes);

  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;  // the same socket as wakeRead_
  int port_ = 0;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> commands_;
  std::string wire_;
  int accepted_ = 0;
  int gone_ = 0;
  bool stopping_ = false;
  bool reading_ = true;
  bool turningAway_ = false;
  std::string turnAwayText_;
  std::deque<Connection> connections_;  // touched by the loop thread only
  std::thread thread_;
};

}  // namespace kestrova::testing
