// A real telnet server for the client tests: inetutils telnetd started on an
// accepted loopback connection, behind a relay that records both directions.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace kestrova::clienttest {

// The telnetd binary of this machine, or empty when none is installed.
std::string FindTelnetd();

// Listens on 127.0.0.1. The first client that connects is accepted, a second
// loopback connection is made for telnetd, and telnetd is started with that
// connection as its standard input, output and error, running loginProgram
// in place of a login. A relay thread copies bytes between the client and
// telnetd and records each direction. Every wait is bounded; the destructor
// stops the relay and ends telnetd.
class TelnetdPeer {
 public:
  TelnetdPeer(std::string telnetd, std::string loginProgram);
  ~TelnetdPeer();
  TelnetdPeer(const TelnetdPeer&) = delete;
  TelnetdPeer& operator=(const TelnetdPeer&) = delete;

  int Port() const { return port_; }
  // What telnetd sent to the client, and what the client sent to telnetd.
  std::string FromServer() const;
  std::string FromClient() const;
  // Set when something went wrong (accept, fork, exec).
  std::string Failure() const;

 private:
  void Serve();
  void Relay(int client, int server);
  void Fail(const std::string& what);

  std::string telnetd_;
  std::string loginProgram_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string fromServer_;
  std::string fromClient_;
  std::string failure_;
  std::thread thread_;
};

}  // namespace kestrova::clienttest
