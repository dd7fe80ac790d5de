// Plain loopback sockets for the stack and socket handle tests, made
// without the code under test (the system's own sockets library, see
// socket_shim.h). Everything is on 127.0.0.1.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "socket_shim.h"

namespace kestrova::loopback {

KESTROVA_TEST_SOCKET_NAMES

// Owns a descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int Get() const { return fd_; }
  int Take() { return std::exchange(fd_, -1); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

inline sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

inline int LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) throw std::runtime_error("getsockname");
  return ntohs(address.sin_port);
}

// A TCP listener on 127.0.0.1 and an ephemeral port.
inline Fd Listen(int& port) {
  Fd listener(static_cast<int>(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  const sockaddr_in address = LoopbackAddress(0);
  if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.Get(), 8) != 0) {
    throw std::runtime_error("listen");
  }
  port = LocalPort(listener.Get());
  return listener;
}

// A UDP socket bound to 127.0.0.1 and an ephemeral port.
inline Fd BoundUdp(int& port) {
  Fd datagram(static_cast<int>(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)));
  const sockaddr_in address = LoopbackAddress(0);
  if (::bind(datagram.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("bind");
  }
  port = LocalPort(datagram.Get());
  return datagram;
}

inline Fd Connect(int port) {
  Fd client(static_cast<int>(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  const sockaddr_in address = LoopbackAddress(port);
  if (::connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("connect");
  }
  return client;
}

inline Fd Accept(const Fd& listener) {
  Fd accepted(static_cast<int>(accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC)));
  if (accepted.Get() < 0) throw std::runtime_error("accept");
  return accepted;
}

// A connected TCP pair: first the client, then the accepted side.
inline std::pair<Fd, Fd> TcpPair() {
  int port = 0;
  Fd listener = Listen(port);
  Fd client = Connect(port);
  Fd server = Accept(listener);
  return {std::move(client), std::move(server)};
}

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
inline int ClosedPort() {
  int port = 0;
  Listen(port);
  return port;
}

// A port on 127.0.0.1 that never answers a connect: its listener's accept
// queue is full (one connection it never accepts), so the system drops every
// further SYN and a connect waits until the system gives up, minutes later.
// Nothing leaves the machine.
class SilentPort {
 public:
  SilentPort() {
    listener_ = Fd(static_cast<int>(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    const sockaddr_in address = LoopbackAddress(0);
    if (::bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.Get(), 0) != 0) {
      throw std::runtime_error("listen");
    }
    port_ = LocalPort(listener_.Get());
    filler_ = Connect(port_);
  }
  int Port() const { return port_; }

 private:
  Fd listener_;
  Fd filler_;
  int port_ = 0;
};

inline bool SendAll(int fd, const std::string& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

inline bool SendDatagramTo(int fd, int port, const std::string& bytes) {
  const sockaddr_in address = LoopbackAddress(port);
  return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
         static_cast<ssize_t>(bytes.size());
}

inline bool Readable(int fd, int timeoutMs) {
  pollfd entry{static_cast<decltype(pollfd::fd)>(fd), POLLIN, 0};
  return poll(&entry, 1, timeoutMs) == 1;
}

// The identity of the open file behind a descriptor, to tell whether that
// descriptor still refers to it (and not to a later file given its number).
#ifdef _WIN32
// A socket's identity: its type and local address (none while unbound); a
// closed socket has none.
struct FileIdentity {
  int type = 0;
  sockaddr_in local{};
};

inline bool ReadIdentity(int fd, FileIdentity& identity) {
  int size = sizeof identity.type;
  int localSize = sizeof identity.local;
  if (::getsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&identity.type), &size) != 0) {
    return false;
  }
  if (::getsockname(static_cast<SOCKET>(fd), reinterpret_cast<sockaddr*>(&identity.local), &localSize) == 0)
    return true;
  return ::WSAGetLastError() == WSAEINVAL;
}

inline FileIdentity IdentityOf(int fd) {
  FileIdentity identity;
  if (!ReadIdentity(fd, identity)) throw std::runtime_error("getsockname");
  return identity;
}

inline bool StillRefersTo(int fd, const FileIdentity& identity) {
  FileIdentity now;
  return ReadIdentity(fd, now) && now.type == identity.type && now.local.sin_port == identity.local.sin_port &&
         now.local.sin_addr.s_addr == identity.local.sin_addr.s_addr;
}
#else
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

inline FileIdentity IdentityOf(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw std::runtime_error("fstat");
  return {status.st_dev, status.st_ino};
}

inline bool StillRefersTo(int fd, const FileIdentity& identity) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && status.st_dev == identity.device && status.st_ino == identity.inode;
}
#endif

// Shuts both directions of a socket down: the tests' last resort to free a
// thread that the code under test failed to wake.
inline void ShutdownBoth(int fd) { shutdown(fd, SHUT_RDWR); }

// Polls condition every few milliseconds until it holds or wait has passed.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace kestrova::loopback
