// The demo server's operating-system calls: listening socket, non-blocking I/O, waiting and waking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::demo {

// Owns one file descriptor and closes it when destroyed.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  int Release();

 private:
  int fd_ = -1;
};

// A non-blocking TCP listening socket on an IPv4 address (dotted text) and
// port (0: any free port). Raises std::invalid_argument for an address that is
// not dotted IPv4 and std::system_error when binding or listening fails.
Descriptor OpenListener(const std::string& bindAddress, std::uint16_t port);

// The port a bound socket listens on. Raises std::system_error.
std::uint16_t LocalPort(const Descriptor& socket);

enum class AcceptStatus {
  Accepted,     // client holds the new, non-blocking connection
  NonePending,  // nothing to accept now
  Failed        // out of descriptors or similar: try again later
};
struct AcceptResult {
  AcceptStatus status;
  Descriptor client;
};
AcceptResult AcceptClient(const Descriptor& listener);

enum class IoStatus {
  Transferred,  // bytes moved (possibly fewer than asked)
  WouldBlock,   // nothing can move now
  Closed,       // the peer closed the connection (receive only)
  Failed        // reset, broken pipe or another error: drop the connection
};
struct IoResult {
  IoStatus status;
  std::size_t bytes = 0;
};

// Ends the sending side (the peer reads end of stream); receiving goes on.
void ShutdownSending(const Descriptor& socket);

// Sends as much of data as the socket takes now; never raises SIGPIPE.
IoResult SendSome(const Descriptor& socket, std::string_view data);
// Receives at most capacity bytes into buffer.
IoResult ReceiveSome(const Descriptor& socket, char* buffer, std::size_t capacity);

// One descriptor to wait on and what happened to it.
struct Watch {
  int fd = -1;
  bool wantRead = false;
  bool wantWrite = false;
  bool readable = false;  // also set on hang-up and error, so the read finds out
  bool writable = false;
};

// Waits until one of the watches is ready (timeoutMilliseconds < 0: no limit)
// and fills in their results. A signal ends the wait early with no result.
// Raises std::system_error on any other failure.
void WaitForEvents(std::vector<Watch>& watches, int timeoutMilliseconds);

// A pipe that wakes a waiting loop. Wake may be called from any thread and
// from a signal handler.
class Waker {
 public:
  Waker();  // raises std::system_error
  void Wake() const;
  void Drain() const;
  int ReadFd() const { return read_.Get(); }

 private:
  Descriptor read_;
  Descriptor write_;
};

// Makes writes to a closed connection fail with an error instead of ending
// the process.
void IgnoreBrokenPipe();

}  // namespace kestrova::demo
