// The demo server's operating-system calls on Windows (Winsock 2), for the
// window's tests and benchmarks in the Windows build: the same contract as the
// POSIX file, with a loopback datagram socket as the waker's pipe.
#include "tools/demo_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <system_error>

namespace kestrova::demo {
namespace {

// Winsock is started once per process, before the first socket.
const bool kWinsockStarted = [] {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();

[[noreturn]] void RaiseSocketError(const std::string& what) {
  throw std::system_error(WSAGetLastError(), std::system_category(), what);
}

SOCKET Handle(int fd) { return static_cast<SOCKET>(fd); }

void SetNonBlocking(int fd) {
  u_long on = 1;
  if (ioctlsocket(Handle(fd), FIONBIO, &on) != 0) RaiseSocketError("ioctlsocket");
}

int OpenSocket(int type, int protocol) {
  if (!kWinsockStarted) throw std::runtime_error("Winsock did not start");
  const SOCKET handle = ::socket(AF_INET, type, protocol);
  // SOCKET is 32 bits wide in a 32-bit program, so it fits the descriptor's int.
  return handle == INVALID_SOCKET ? -1 : static_cast<int>(handle);
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) closesocket(Handle(fd_));
    fd_ = other.Release();
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) closesocket(Handle(fd_));
}

int Descriptor::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Descriptor OpenListener(const std::string& bindAddress, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1) {
    throw std::invalid_argument("not an IPv4 address: " + bindAddress);
  }
  Descriptor listener(OpenSocket(SOCK_STREAM, IPPROTO_TCP));
  if (!listener.IsOpen()) RaiseSocketError("socket");
  // Windows' SO_REUSEADDR would let a second server take the same port:
  // exclusive use is what the POSIX option gives a listener.
  const BOOL on = TRUE;
  setsockopt(Handle(listener.Get()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  if (bind(Handle(listener.Get()), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    RaiseSocketError("bind " + bindAddress + ":" + std::to_string(port));
  }
  if (listen(Handle(listener.Get()), 64) != 0) RaiseSocketError("listen");
  SetNonBlocking(listener.Get());
  return listener;
}

std::uint16_t LocalPort(const Descriptor& socket) {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(Handle(socket.Get()), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    RaiseSocketError("getsockname");
  }
  return ntohs(address.sin_port);
}

AcceptResult AcceptClient(const Descriptor& listener) {
  while (true) {
    const SOCKET client = accept(Handle(listener.Get()), nullptr, nullptr);
    if (client != INVALID_SOCKET) {
      const int fd = static_cast<int>(client);
      Descriptor owned(fd);
      SetNonBlocking(fd);
      const BOOL on = TRUE;
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
      return {AcceptStatus::Accepted, std::move(owned)};
    }
    switch (WSAGetLastError()) {
      case WSAEINTR:
        continue;
      case WSAEWOULDBLOCK:
        return {AcceptStatus::NonePending, Descriptor()};
      case WSAECONNRESET:  // the client gave up before we took it: look for the next one
        continue;
      default:
        return {AcceptStatus::Failed, Descriptor()};
    }
  }
}

void ShutdownSending(const Descriptor& socket) { shutdown(Handle(socket.Get()), SD_SEND); }

IoResult SendSome(const Descriptor& socket, std::string_view data) {
  while (true) {
    const int sent = send(Handle(socket.Get()), data.data(), static_cast<int>(data.size()), 0);
    if (sent >= 0) return {IoStatus::Transferred, static_cast<std::size_t>(sent)};
    const int error = WSAGetLastError();
    if (error == WSAEINTR) continue;
    if (error == WSAEWOULDBLOCK) return {IoStatus::WouldBlock};
    return {IoStatus::Failed};
  }
}

IoResult ReceiveSome(const Descriptor& socket, char* buffer, std::size_t capacity) {
  while (true) {
    const int received = recv(Handle(socket.Get()), buffer, static_cast<int>(capacity), 0);
    if (received > 0) return {IoStatus::Transferred, static_cast<std::size_t>(received)};
    if (received == 0) return {IoStatus::Closed};
    const int error = WSAGetLastError();
    if (error == WSAEINTR) continue;
    if (error == WSAEWOULDBLOCK) return {IoStatus::WouldBlock};
    return {IoStatus::Failed};
  }
}

void WaitForEvents(std::vector<Watch>& watches, int timeoutMilliseconds) {
  std::vector<WSAPOLLFD> polls(watches.size());
  for (std::size_t i = 0; i < watches.size(); ++i) {
    polls[i].fd = Handle(watches[i].fd);
    polls[i].events =
        static_cast<short>((watches[i].wantRead ? POLLRDNORM : 0) | (watches[i].wantWrite ? POLLWRNORM : 0));
    watches[i].readable = watches[i].writable = false;
  }
  const int ready = WSAPoll(polls.data(), static_cast<ULONG>(polls.size()), timeoutMilliseconds);
  if (ready < 0) {
    if (WSAGetLastError() == WSAEINTR) return;
    RaiseSocketError("WSAPoll");
  }
  for (std::size_t i = 0; i < watches.size(); ++i) {
    const short events = polls[i].revents;
    watches[i].readable = (events & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
    watches[i].writable = (events & (POLLWRNORM | POLLERR)) != 0;
  }
}

// Windows has no pipe a socket wait can watch: the waker is a datagram socket
// on 127.0.0.1 connected to itself, and a wake is one datagram to it.
Waker::Waker() {
  read_ = Descriptor(OpenSocket(SOCK_DGRAM, IPPROTO_UDP));
  if (!read_.IsOpen()) RaiseSocketError("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  const SOCKET handle = Handle(read_.Get());
  if (bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    RaiseSocketError("waker");
  }
  SetNonBlocking(read_.Get());
}

void Waker::Wake() const {
  const int savedError = WSAGetLastError();
  const char byte = 1;
  // A full queue already wakes the loop: a failed send loses nothing.
  send(Handle(read_.Get()), &byte, 1, 0);
  WSASetLastError(savedError);
}

void Waker::Drain() const {
  char bytes[64];
  while (recv(Handle(read_.Get()), bytes, sizeof bytes, 0) > 0) {
  }
}

// Windows has no SIGPIPE: a write to a closed connection fails with an error.
void IgnoreBrokenPipe() {}

}  // namespace kestrova::demo
