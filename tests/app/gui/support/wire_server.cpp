// The window tests' recording console server.
#include "support/wire_server.h"

#include <stdexcept>
#include <vector>

#include "tests/net/support/socket_shim.h"

namespace kestrova::testing {

KESTROVA_TEST_SOCKET_NAMES

struct WireServer::Connection {
  // fd becomes -1 only through ResetClient; open turns false when the client is gone or reset, and
  // Loop stops polling it from then on.
  int fd = -1;
  bool open = true;
};

// A receiveBuffer of zero or less leaves the system's default receive buffer.
WireServer::WireServer(int receiveBuffer) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before listening, so the connections take it from the start.
  if (receiveBuffer > 0) setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Binding port 0 lets the system choose the port, which getsockname reads back for port_; a
  // failed socket call is caught here by the listener_ < 0 test.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("wire server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // The wake-up: a datagram socket on 127.0.0.1 connected to itself (a
  // socket, so that the same wait watches it on every system). Each Wake
  // sends one byte; the loop takes one per turn.
  wakeRead_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The same loopback address with port 0 gives the wake socket a port of its own; connecting it
  // to that address makes each send arrive on the same socket.
  address.sin_port = 0;
  size = sizeof address;
  if (wakeRead_ < 0 || ::bind(wakeRead_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(wakeRead_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::connect(wakeRead_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("wire server: cannot make its wake-up socket");
  }
  // Writer and reader are one descriptor, so the destructor closes only wakeRead_.
  wakeWrite_ = wakeRead_;
  // The loop thread starts only once every socket it polls exists.
  thread_ = std::thread([this] { Loop(); });
}

// stopping_ is set under the mutex and then a byte is sent, so Loop's next wake-up returns; the
// join comes before closing, since connections_ is touched by the loop thread.
WireServer::~WireServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  Wake();
  thread_.join();
  for (Connection& connection : connections_) {
    if (connection.fd >= 0) close(connection.fd);
  }
  close(listener_);
  close(wakeRead_);
}

int WireServer::Accepted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

int WireServer::ClientsGone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gone_;
}

std::string WireServer::Wire() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wire_;
}

// Queued for the loop thread, which alone changes connections_; it goes to the newest connection
// and is dropped when there is none or it was reset.
void WireServer::Send(std::string bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back([this, bytes = std::move(bytes)] {
      if (connections_.empty() || connections_.back().fd < 0) return;
      SendAll(connections_.back().fd, bytes);
    });
  }
  Wake();
}

// Short sends are repeated until all bytes are out; an error or zero stops it silently, and
// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void WireServer::SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t count =
        ::send(fd, bytes.data() + sent, static_cast<int>(bytes.size() - sent), MSG_NOSIGNAL);
    if (count <= 0) return;
    sent += static_cast<std::size_t>(count);
  }
}

// A half-close: the client sees end of stream while the server still records what it sends.
void WireServer::CloseClient() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back([this] {
      if (connections_.empty() || connections_.back().fd < 0) return;
      shutdown(connections_.back().fd, SHUT_WR);
    });
  }
  Wake();
}

// Read at each accept, so it applies only to connections accepted after the call.
void WireServer::TurnAwayWith(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  turningAway_ = true;
  turnAwayText_ = std::move(text);
}

void WireServer::ResetClient() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back([this] {
      if (connections_.empty() || connections_.back().fd < 0) return;
      Connection& newest = connections_.back();
      // Closing with a zero linger time sends a reset in place of the end of stream.
      const linger abort{1, 0};
      setsockopt(newest.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      close(newest.fd);
      newest.fd = -1;
      newest.open = false;
    });
  }
  Wake();
}

// With reading off, Loop polls the connections for no events, so the client's data waits in the
// socket buffers; the wake makes this take effect without waiting out the one-second poll.
void WireServer::PauseReading() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reading_ = false;
  }
  Wake();
}

void WireServer::ResumeReading() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reading_ = true;
  }
  Wake();
}

void WireServer::Wake() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::send(wakeWrite_, &byte, 1, 0);
}

// The queue is swapped out under the lock and run without it; commands queued meanwhile wait for
// their own wake byte.
void WireServer::RunCommands() {
  std::deque<std::function<void()>> commands;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    commands.swap(commands_);
  }
  for (const auto& command : commands) command();
}

void WireServer::Loop() {
  for (;;) {
    bool reading;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reading = reading_;
    }
    const auto entry = [](int fd, short events) {
      pollfd polledEntry{};
      polledEntry.fd = fd;  // a SOCKET on Windows
      polledEntry.events = events;
      return polledEntry;
    };
    std::vector<pollfd> polled{entry(wakeRead_, POLLIN), entry(listener_, POLLIN)};
    for (const Connection& connection : connections_) {
      // Not asked for while reading is paused: such an entry never fires.
      if (connection.open) polled.push_back(entry(connection.fd, static_cast<short>(reading ? POLLIN : 0)));
    }
    // A failed poll simply starts the next turn.
    if (poll(polled.data(), static_cast<unsigned>(polled.size()), 1000) < 0) continue;
    if (polled[0].revents & POLLIN) {
      char drain[1];
      // One byte is taken per turn; bytes left over keep the wake entry ready, so later turns run
      // again.
      [[maybe_unused]] const ssize_t taken = ::recv(wakeRead_, drain, sizeof drain, 0);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
      }
      RunCommands();
    }
    std::size_t index = 2;
    for (Connection& connection : connections_) {
      if (!connection.open) continue;
      const pollfd& entry = polled[index++];
      // POLLHUP and POLLERR are included so a closed or failed peer gets its recv, which returns
      // zero or an error.
      if (!(entry.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t count = ::recv(connection.fd, buffer, sizeof buffer, 0);
      std::lock_guard<std::mutex> lock(mutex_);
      if (count > 0) {
        wire_.append(buffer, static_cast<std::size_t>(count));
      } else {
        // The descriptor stays open; only ResetClient or the destructor closes it.
        connection.open = false;
        ++gone_;
      }
    }
    // After the reads: the polled entries match the connections known before.
    if (polled[1].revents & POLLIN) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // The newest connection is the one Send, CloseClient and ResetClient act on.
        connections_.push_back({fd, true});
        std::string turnAway;
        bool turningAway;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++accepted_;
          turningAway = turningAway_;
          turnAway = turnAwayText_;
        }
        // The text goes out and the write side is shut, but the connection stays polled, so the
        // client closing later counts in ClientsGone.
        if (turningAway) {
          SendAll(fd, turnAway);
          shutdown(fd, SHUT_WR);
        }
      }
    }
  }
}

}  // namespace kestrova::testing
