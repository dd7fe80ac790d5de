// inetutils telnetd on an accepted loopback connection, with a recording relay.
#include "support/client_telnetd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "support/client_peer.h"
#include "tests/net/support/loopback_sockets.h"

namespace kestrova::clienttest {

namespace {

using Clock = std::chrono::steady_clock;

// The chosen ephemeral port is returned through port. Any failure throws with the system's error
// text.
int ListenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback::LoopbackAddress(0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
  }
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  port = ntohs(bound.sin_port);
  return fd;
}

// Accepts one connection within the wait; -1 when none came or stop was set.
int AcceptWithin(int listenFd, Clock::time_point deadline, const std::atomic<bool>& stop) {
  // The 20 ms poll lets stop and the deadline be seen that often. A failed accept is tried again.
  while (!stop.load() && Clock::now() < deadline) {
    pollfd entry{listenFd, POLLIN, 0};
    if (::poll(&entry, 1, 20) <= 0) continue;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
  }
  return -1;
}

// SIGTERM comes first, and the child is reaped for up to 2 s, polling every 5 ms. Then SIGKILL and
// a blocking wait follow, so no zombie is left either way.
void EndChild(pid_t child) {
  if (child <= 0) return;
  ::kill(child, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < deadline) {
    if (::waitpid(child, nullptr, WNOHANG) == child) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace

// Returns the first executable path from the fixed list, or an empty string when none is
// executable.
std::string FindTelnetd() {
  for (const char* path : {"/usr/sbin/telnetd", "/usr/sbin/in.telnetd", "/usr/libexec/telnetd"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

TelnetdPeer::TelnetdPeer(std::string telnetd, std::string loginProgram)
    : telnetd_(std::move(telnetd)), loginProgram_(std::move(loginProgram)) {
  // The listener is set up before the thread starts, so the port is known as soon as the
  // constructor returns.
  listenFd_ = ListenOnLoopback(port_);
  thread_ = std::thread(&TelnetdPeer::Serve, this);
}

TelnetdPeer::~TelnetdPeer() {
  // stopping_ ends the accept and relay loops within about 20 ms. Serve then closes its
  // descriptors and ends telnetd before returning, so the join also waits for the child.
  stopping_.store(true);
  thread_.join();
  ::close(listenFd_);
}

std::string TelnetdPeer::FromServer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fromServer_;
}

std::string TelnetdPeer::FromClient() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fromClient_;
}

std::string TelnetdPeer::Failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void TelnetdPeer::Fail(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  // errno is read here, so Fail has to come straight after the failing call.
  failure_ += what + ": " + std::strerror(errno) + "\n";
}

void TelnetdPeer::Serve() {
  // One deadline covers both accepts: the test client's and telnetd's inner connection.
  const auto deadline = Clock::now() + kPatience;
  const int client = AcceptWithin(listenFd_, deadline, stopping_);
  if (client < 0) {
    if (!stopping_.load()) Fail("no client connected");
    return;
  }
  // telnetd's own connection: made here and accepted here, so that telnetd
  // sees an ordinary TCP peer on 127.0.0.1.
  int innerPort = 0;
  const int innerListener = ListenOnLoopback(innerPort);
  const int relayEnd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in inner = loopback::LoopbackAddress(innerPort);
  if (::connect(relayEnd, reinterpret_cast<const sockaddr*>(&inner), sizeof inner) != 0) {
    Fail("connect to the inner listener");
    ::close(relayEnd);
    ::close(innerListener);
    ::close(client);
    return;
  }
  const int telnetdEnd = AcceptWithin(innerListener, deadline, stopping_);
  ::close(innerListener);

  // Everything the child needs is prepared before fork: after it only
  // async-signal-safe calls are made.
  std::vector<char*> arguments = {const_cast<char*>("telnetd"), const_cast<char*>("-h"), const_cast<char*>("-E"),
                                  loginProgram_.data(), nullptr};
  // Without an inner connection no fork happens; child stays -1 and is reported below.
  const pid_t child = telnetdEnd < 0 ? -1 : ::fork();
  // In the child, the inner socket becomes stdin, stdout and stderr. _exit(127) ends a child whose
  // exec failed without running the parent's exit handlers.
  if (child == 0) {
    ::dup2(telnetdEnd, 0);
    ::dup2(telnetdEnd, 1);
    ::dup2(telnetdEnd, 2);
    ::execv(telnetd_.c_str(), arguments.data());
    ::_exit(127);
  }
  if (child < 0) Fail("start telnetd");
  // The parent drops its copy, so telnetd holds the only one. relayEnd then sees the end of the
  // stream when telnetd exits.
  if (telnetdEnd >= 0) ::close(telnetdEnd);
  if (child > 0) Relay(client, relayEnd);
  ::close(client);
  ::close(relayEnd);
  EndChild(child);
}

void TelnetdPeer::Relay(int client, int server) {
  // Copies both directions until both have ended, stop is set, or 4 × kPatience passes.
  const auto deadline = Clock::now() + 4 * kPatience;
  bool clientOpen = true;
  bool serverOpen = true;
  while (!stopping_.load() && (clientOpen || serverOpen) && Clock::now() < deadline) {
    pollfd entries[2] = {{client, static_cast<short>(clientOpen ? POLLIN : 0), 0},
                         {server, static_cast<short>(serverOpen ? POLLIN : 0), 0}};
    // The 20 ms timeout lets stopping_ and the deadline be checked that often.
    if (::poll(entries, 2, 20) <= 0) continue;
    char buffer[4096];
    // POLLHUP and POLLERR also lead to recv, so a closed or failed side is noticed. When a side
    // ends, only the write half toward the other side is shut down: that side sees the end while
    // the opposite direction keeps flowing.
    if (clientOpen && (entries[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) {
        clientOpen = false;
        ::shutdown(server, SHUT_WR);
      } else {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          fromClient_.append(buffer, static_cast<std::size_t>(got));
        }
        ::send(server, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL);
      }
    }
    if (serverOpen && (entries[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
      if (got <= 0) {
        serverOpen = false;
        ::shutdown(client, SHUT_WR);
      } else {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          fromServer_.append(buffer, static_cast<std::size_t>(got));
        }
        ::send(client, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL);
      }
    }
  }
}

}  // namespace kestrova::clienttest
