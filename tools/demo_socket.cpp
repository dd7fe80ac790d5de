// POSIX implementation of the demo server's socket, poll and pipe calls.
#include "tools/demo_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace kestrova::demo {
namespace {

// Wraps the current errno in std::system_error with the generic category, so a catcher gets both
// the POSIX error code and the name of the call that failed.
[[noreturn]] void RaiseErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

void SetNonBlocking(int fd) {
  // The current status flags are read first and O_NONBLOCK is added to them, so flags already set
  // survive; failure of either fcntl call raises.
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) RaiseErrno("fcntl");
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // A self-move is skipped, because closing fd_ first would close the very descriptor about to be
  // taken over.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    // Release leaves other at -1, so its destructor closes nothing and exactly one object owns the
    // descriptor.
    fd_ = other.Release();
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) close(fd_);
}

// Hands the descriptor to the caller without closing it; this object then holds -1, closes nothing
// and reports IsOpen false.
int Descriptor::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Descriptor OpenListener(const std::string& bindAddress, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // inet_pton returns 1 only for a valid dotted IPv4 text, so 0 (bad text) or -1 both end here
  // before any socket is opened.
  if (inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1) {
    throw std::invalid_argument("not an IPv4 address: " + bindAddress);
  }
  // SOCK_CLOEXEC keeps the listener from being inherited by programs started through exec.
  Descriptor listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.IsOpen()) RaiseErrno("socket");
  const int on = 1;
  // SO_REUSEADDR lets a restarted server bind a port whose old connections are still in TIME_WAIT;
  // its result is not checked, so a failure only shows up at bind.
  setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    RaiseErrno("bind " + bindAddress + ":" + std::to_string(port));
  }
  if (listen(listener.Get(), 64) < 0) RaiseErrno("listen");
  // Non-blocking, so AcceptClient gets EAGAIN and returns NonePending instead of stalling the loop
  // when no client is waiting.
  SetNonBlocking(listener.Get());
  return listener;
}

std::uint16_t LocalPort(const Descriptor& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length) < 0) RaiseErrno("getsockname");
  // After binding port 0 this is the port the system picked.
  return ntohs(address.sin_port);
}

AcceptResult AcceptClient(const Descriptor& listener) {
  while (true) {
    // accept4 makes the client socket non-blocking and close-on-exec in the same call, with no
    // window in between.
    const int fd = accept4(listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      const int on = 1;
      // TCP_NODELAY sends short console answers at once instead of holding them back to gather
      // more bytes.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return {AcceptStatus::Accepted, Descriptor(fd)};
    }
    switch (errno) {
      case EINTR:
        continue;
      case EAGAIN:
#if EWOULDBLOCK != EAGAIN
      case EWOULDBLOCK:
#endif
        return {AcceptStatus::NonePending, Descriptor()};
      case ECONNABORTED:  // the client gave up before we took it: look for the next one
      case EPROTO:
        continue;
      default:
        return {AcceptStatus::Failed, Descriptor()};
    }
  }
}

void ShutdownSending(const Descriptor& socket) { shutdown(socket.Get(), SHUT_WR); }

IoResult SendSome(const Descriptor& socket, std::string_view data) {
  while (true) {
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error, which ends in Failed,
    // instead of a SIGPIPE.
    const ssize_t sent = send(socket.Get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (sent >= 0) return {IoStatus::Transferred, static_cast<std::size_t>(sent)};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::WouldBlock};
    return {IoStatus::Failed};
  }
}

IoResult ReceiveSome(const Descriptor& socket, char* buffer, std::size_t capacity) {
  while (true) {
    const ssize_t received = recv(socket.Get(), buffer, capacity, 0);
    if (received > 0) return {IoStatus::Transferred, static_cast<std::size_t>(received)};
    // recv returns 0 only when the peer has shut down its sending side.
    if (received == 0) return {IoStatus::Closed};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {IoStatus::WouldBlock};
    return {IoStatus::Failed};
  }
}

void WaitForEvents(std::vector<Watch>& watches, int timeoutMilliseconds) {
  std::vector<pollfd> polls(watches.size());
  for (std::size_t i = 0; i < watches.size(); ++i) {
    polls[i].fd = watches[i].fd;
    polls[i].events = static_cast<short>((watches[i].wantRead ? POLLIN : 0) | (watches[i].wantWrite ? POLLOUT : 0));
    // Results are cleared before polling, so an interrupted poll returns with every watch
    // reporting nothing.
    watches[i].readable = watches[i].writable = false;
  }
  const int ready = poll(polls.data(), polls.size(), timeoutMilliseconds);
  if (ready < 0) {
    if (errno == EINTR) return;
    RaiseErrno("poll");
  }
  for (std::size_t i = 0; i < watches.size(); ++i) {
    const short events = polls[i].revents;
    // Hang-up and error count as readable, so the next ReceiveSome runs and returns Closed or
    // Failed.
    watches[i].readable = (events & (POLLIN | POLLHUP | POLLERR)) != 0;
    watches[i].writable = (events & (POLLOUT | POLLERR)) != 0;
  }
}

Waker::Waker() {
  int fds[2];
  // Both ends are non-blocking: Wake never stalls on a full pipe, and Drain stops when the pipe is
  // empty.
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) < 0) RaiseErrno("pipe");
  read_ = Descriptor(fds[0]);
  write_ = Descriptor(fds[1]);
}

void Waker::Wake() const {
  const int savedErrno = errno;  // may run inside a signal handler
  const char byte = 1;
  // A full pipe already wakes the loop: a failed write loses nothing.
  [[maybe_unused]] const ssize_t written = write(write_.Get(), &byte, 1);
  // Restoring errno keeps the code interrupted by a signal handler from seeing the error of this
  // write.
  errno = savedErrno;
}

void Waker::Drain() const {
  char bytes[64];
  // Reads until read returns 0 or -1, which is EAGAIN on the empty non-blocking pipe, so many
  // wakes leave no byte behind to re-trigger poll.
  while (read(read_.Get(), bytes, sizeof bytes) > 0) {
  }
}

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

}  // namespace kestrova::demo
