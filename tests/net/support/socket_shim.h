// The system's sockets for the tests' own peers and helpers: POSIX sockets,
// or on Windows Winsock 2 under the POSIX names the helpers use (started
// once per process). A helper brings the names into its namespace with
// KESTROVA_TEST_SOCKET_NAMES, so that they hide the C library's own.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestrova::testsockets {

#ifdef _WIN32
using socklen_t = int;
using ssize_t = int;
constexpr int SOCK_CLOEXEC = 0;
constexpr int MSG_NOSIGNAL = 0;
constexpr int SHUT_WR = SD_SEND;
constexpr int SHUT_RDWR = SD_BOTH;
inline const bool kWinsockStarted = [] {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
inline int close(int socket) { return ::closesocket(static_cast<SOCKET>(socket)); }
inline int accept4(int socket, sockaddr* address, int* size, int) {
  return static_cast<int>(::accept(static_cast<SOCKET>(socket), address, size));
}
inline int poll(pollfd* entries, unsigned count, int timeoutMs) { return ::WSAPoll(entries, count, timeoutMs); }
inline int shutdown(int socket, int how) { return ::shutdown(static_cast<SOCKET>(socket), how); }
inline int setsockopt(int socket, int level, int option, const void* value, int length) {
  return ::setsockopt(static_cast<SOCKET>(socket), level, option, static_cast<const char*>(value), length);
}
inline int getsockopt(int socket, int level, int option, void* value, int* length) {
  return ::getsockopt(static_cast<SOCKET>(socket), level, option, static_cast<char*>(value), length);
}
inline int socket(int family, int type, int protocol) { return static_cast<int>(::socket(family, type, protocol)); }
#define KESTROVA_TEST_SOCKET_NAMES \
  using testsockets::socklen_t;    \
  using testsockets::ssize_t;      \
  using testsockets::SOCK_CLOEXEC; \
  using testsockets::MSG_NOSIGNAL; \
  using testsockets::SHUT_WR;      \
  using testsockets::SHUT_RDWR;    \
  using testsockets::close;        \
  using testsockets::accept4;      \
  using testsockets::poll;         \
  using testsockets::shutdown;     \
  using testsockets::setsockopt;   \
  using testsockets::getsockopt;   \
  using testsockets::socket;
#else
#define KESTROVA_TEST_SOCKET_NAMES
#endif

}  // namespace kestrova::testsockets
