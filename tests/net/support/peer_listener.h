// Loopback peers for the connection tests: a listener thread that runs a
// scripted handler for each accepted connection, over plain POSIX sockets
// (independent of the code under test). Every blocking call is bounded.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrova::peer {

// The longest any peer call waits for its client.
constexpr std::chrono::milliseconds kPeerPatience{10000};

// One accepted connection, seen from the peer's side. Reads give up after
// kPeerPatience and return what they have.
class PeerSocket {
 public:
  explicit PeerSocket(int fd) : fd_(fd) {}
  ~PeerSocket();
  PeerSocket(const PeerSocket&) = delete;
  PeerSocket& operator=(const PeerSocket&) = delete;

  int Fd() const { return fd_; }
  // Sends all bytes; false when the client is gone.
  bool Send(std::string_view bytes);
  // Up to count bytes: fewer when the client closed or the wait ran out.
  std::string Receive(std::size_t count);
  // Bytes up to and including the first terminator (or until closed).
  std::string ReceiveThrough(char terminator);
  // Everything until the client closes.
  std::string ReceiveUntilClosed();
  // Whatever arrives within the wait (at least one byte unless closed).
  std::string ReceiveSome(std::chrono::milliseconds wait = kPeerPatience);
  // Half-closes: the client sees the end of the stream.
  void ShutdownSend();
  // Aborts the connection: the client sees a reset.
  void Reset();
  void Close();

 private:
  bool WaitReadable(std::chrono::milliseconds wait);
  int fd_;
};

// Echoes everything until the client closes.
void Echo(PeerSocket& socket);

// A listener on address:0 (an ephemeral port). Each accepted connection runs
// handler on its own thread; the socket is closed when the handler returns.
// The destructor stops accepting and joins every thread. An exception in a
// handler is kept in Failure() instead of ending the process.
class PeerListener {
 public:
  using Handler = std::function<void(PeerSocket&)>;

  explicit PeerListener(Handler handler, const std::string& address = "127.0.0.1");
  ~PeerListener();
  PeerListener(const PeerListener&) = delete;
  PeerListener& operator=(const PeerListener&) = delete;

  int Port() const { return port_; }
  int Accepted() const { return accepted_.load(); }
  // Waits until count connections were accepted and their handlers returned.
  bool WaitHandled(int count, std::chrono::milliseconds wait = kPeerPatience);
  std::string Failure() const;
  void Stop();

 private:
  void AcceptLoop();

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> handled_{0};
  mutable std::mutex mutex_;
  std::string failure_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

// Tries to connect to 127.0.0.1:port until it works or the wait runs out.
bool WaitForListening(int port, std::chrono::milliseconds wait);

// Reads a TCP socket option (Linux numbering) of a socket; -1 on failure.
int ReadTcpOption(int fd, int option);

}  // namespace kestrova::peer
