// Loopback peers for the telnet client tests: scripted servers over plain
// POSIX sockets, a main-thread drain helper and the wire notation of telnet bytes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrova::clienttest {

using namespace std::chrono_literals;

// The longest a peer or a test waits for anything.
constexpr std::chrono::milliseconds kPatience = 10s;

// One accepted connection seen from the server's side. Every wait is bounded
// by kPatience.
class ServerSide {
 public:
  // forget, when given, is called with the descriptor just before it is closed.
  explicit ServerSide(int fd, std::function<void(int)> forget = {});
  ~ServerSide();
  ServerSide(const ServerSide&) = delete;
  ServerSide& operator=(const ServerSide&) = delete;

  int Fd() const { return fd_; }
  // Sends all bytes; false when the client is gone.
  bool Send(std::string_view bytes);
  // Sends the bytes one at a time, each in its own segment, pausing between.
  bool SendByteByByte(std::string_view bytes, std::chrono::milliseconds pause = 2ms);
  // Exactly count bytes, or fewer when the client closed or time ran out.
  std::string Receive(std::size_t count, std::chrono::milliseconds wait = kPatience);
  // Everything that arrives until nothing more comes for quiet.
  std::string ReceiveUntilQuiet(std::chrono::milliseconds quiet);
  // Bytes until text has arrived (all of them, text included), or until the
  // client closed or time ran out.
  std::string ReceiveThrough(std::string_view text, std::chrono::milliseconds wait = kPatience);
  // True when the client closes its side within wait (bytes before the end
  // are discarded).
  bool WaitForClientClose(std::chrono::milliseconds wait = kPatience);
  // Aborts the connection: the client sees a reset.
  void Reset();
  void Close();

 private:
  int fd_;
  std::function<void(int)> forget_;
};

// A listener on 127.0.0.1 and an ephemeral port that accepts connections one
// after another and runs the script for each on its own thread. The
// destructor stops accepting, closes open connections and joins. A failure
// (exception) in a script is kept for the test to report.
class ScriptServer {
 public:
  using Script = std::function<void(ServerSide&)>;

  explicit ScriptServer(Script script);
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  int Port() const { return port_; }
  int Accepted() const { return accepted_.load(); }
  // Waits (without draining anything) until count scripts have returned.
  bool WaitScripts(int count, std::chrono::milliseconds wait = kPatience);
  int ScriptsDone() const { return done_.load(); }
  std::string Failure() const;

 private:
  void AcceptLoop();

  Script script_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> done_{0};
  mutable std::mutex mutex_;
  std::string failure_;
  std::vector<int> openFds_;
  std::vector<std::thread> scripts_;
  std::thread acceptor_;
};

// Bytes a peer thread records while the test thread reads them.
class Captured {
 public:
  void Append(std::string_view bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_ += bytes;
  }
  std::string Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
};

// Drains the main-thread queue until done() holds or the wait runs out.
// Returns done(). Main thread.
bool DrainUntil(const std::function<bool()>& done, std::chrono::milliseconds wait = kPatience);
// Drains the main-thread queue for the whole period. Main thread.
void DrainFor(std::chrono::milliseconds period);

// A port on 127.0.0.1 where nothing listens (bound and closed again).
int RefusedPort();

// Telnet bytes written as words: "IAC DO 24", "'text'", "SEND", numbers.
// Words: IAC DONT DO WONT WILL SB SE NOP GA IS SEND and decimal numbers;
// 'quoted' text stands for its bytes.
std::string Bytes(std::string_view notation);
// The other way round, for messages: the command bytes by name, options and
// other bytes as numbers, printable text quoted.
std::string Describe(std::string_view bytes);

}  // namespace kestrova::clienttest
