// A blocking loopback TCP client for the demo server tests.
#include "support/test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kestrova::test_support {

// Both timeouts are set before connecting, so every later send and recv on this socket is bounded
// by readTimeout.
TestClient::TestClient(std::uint16_t port, std::chrono::milliseconds readTimeout) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  timeval timeout{};
  // The milliseconds are split into seconds and microseconds: 1500 ms gives tv_sec 1 and tv_usec
  // 500000.
  timeout.tv_sec = static_cast<time_t>(readTimeout.count() / 1000);
  timeout.tv_usec = static_cast<suseconds_t>(readTimeout.count() % 1000 * 1000);
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A throwing constructor runs no destructor, so the descriptor is closed here before throwing.
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    close(fd_);
    throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
  }
}

TestClient::~TestClient() {
  if (fd_ >= 0) close(fd_);
}

void TestClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE, which
    // would end the whole test process.
    const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("send failed: ") + std::strerror(errno));
    }
    // send may take only part of the data; the loop sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::size_t TestClient::ReadSome(char* buffer, std::size_t capacity) {
  // Bytes that ReadUntil read past its marker are served before any recv, so they are not lost to
  // the next read.
  if (!pending_.empty()) {
    const std::size_t count = std::min(capacity, pending_.size());
    std::memcpy(buffer, pending_.data(), count);
    pending_.erase(0, count);
    return count;
  }
  while (true) {
    const ssize_t received = recv(fd_, buffer, capacity, 0);
    // 0 means the server closed in order; every caller treats it as the end of the stream.
    if (received >= 0) return static_cast<std::size_t>(received);
    if (errno == EINTR) continue;
    // EAGAIN or EWOULDBLOCK here means the SO_RCVTIMEO wait ran out.
    if (errno == EAGAIN || errno == EWOULDBLOCK) throw std::runtime_error("timed out waiting for the server");
    throw std::runtime_error(std::string("recv failed: ") + std::strerror(errno));
  }
}

std::string TestClient::ReadExactly(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t have = 0;
  while (have < count) {
    // Only the missing count is requested, so no bytes beyond count are read.
    const std::size_t got = ReadSome(bytes.data() + have, count - have);
    if (got == 0) throw std::runtime_error("server closed after " + std::to_string(have) + " bytes");
    have += got;
  }
  return bytes;
}

std::string TestClient::ReadUntil(std::string_view marker) {
  std::string bytes;
  char buffer[65536];
  while (true) {
    // The search starts where a marker split across reads could begin: with a 4-byte marker and 10
    // bytes held, it starts at 7. This is computed before appending.
    const std::size_t searchFrom = bytes.size() >= marker.size() ? bytes.size() - marker.size() + 1 : 0;
    const std::size_t got = ReadSome(buffer, sizeof buffer);
    if (got == 0) throw std::runtime_error("server closed before the marker; got: " + bytes.substr(0, 500));
    bytes.append(buffer, got);
    const std::size_t found = bytes.find(marker, searchFrom);
    if (found != std::string::npos) {
      // The surplus goes in front of what pending_ still holds, which keeps the stream order.
      pending_ = bytes.substr(found + marker.size()) + pending_;
      bytes.resize(found + marker.size());
      return bytes;
    }
  }
}

std::string TestClient::ReadUntilClosed() {
  std::string bytes;
  char buffer[65536];
  while (const std::size_t got = ReadSome(buffer, sizeof buffer)) bytes.append(buffer, got);
  return bytes;
}

std::size_t TestClient::CountUntilClosed(std::string& firstBytes, std::size_t keep) {
  std::size_t total = 0;
  char buffer[65536];
  while (const std::size_t got = ReadSome(buffer, sizeof buffer)) {
    // With keep 100 and chunks of 60 and 70, all 60 and then 40 bytes are kept.
    if (firstBytes.size() < keep) firstBytes.append(buffer, std::min(got, keep - firstBytes.size()));
    total += got;
  }
  return total;
}

bool TestClient::ServerClosed() {
  char buffer[4096];
  try {
    // A timeout or read error throws, which is reported as not closed.
    while (ReadSome(buffer, sizeof buffer) > 0) {
    }
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

void TestClient::Reset() {
  // Linger on with a zero timeout makes close send a reset.
  linger abort{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(fd_);
  // Setting -1 stops the destructor from closing the descriptor again.
  fd_ = -1;
}

}  // namespace kestrova::test_support
