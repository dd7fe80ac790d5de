// winsock_reader: connects to a TCP server on 127.0.0.1 and reads until the
// server closes, with nothing but Winsock 2 (blocking recv into a 256 KiB
// buffer, no processing): the least a Windows program can do with a flood.
// Under wine, its time beside nc's on Linux is what wine's socket layer costs.
// Usage: winsock_reader <port>    prints the bytes read and the seconds taken
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  const int port = argc == 2 ? std::atoi(argv[1]) : 0;
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "usage: %s <port>\n", argv[0]);
    return 2;
  }
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (socket == INVALID_SOCKET || connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "cannot connect to 127.0.0.1:%d (error %d)\n", port, WSAGetLastError());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<char> buffer(256 * 1024);
  unsigned long long total = 0;
  for (;;) {
    const int count = recv(socket, buffer.data(), static_cast<int>(buffer.size()), 0);
    if (count <= 0) break;
    total += static_cast<unsigned long long>(count);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  closesocket(socket);
  WSACleanup();
  std::printf("%llu bytes in %.3f s\n", total, seconds);
  return 0;
}
