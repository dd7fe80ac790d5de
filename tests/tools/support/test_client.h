// A blocking loopback TCP client for the demo server tests, with bounded waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::test_support {

// Connects to 127.0.0.1:port. Every read waits at most the given time and
// raises std::runtime_error when it runs out, so a silent server fails the
// test instead of hanging it.
class TestClient {
 public:
  explicit TestClient(std::uint16_t port, std::chrono::milliseconds readTimeout = std::chrono::seconds(10));
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  void Send(std::string_view bytes);
  // Reads exactly count bytes.
  std::string ReadExactly(std::size_t count);
  // Reads up to and including the first occurrence of marker; returns it all.
  std::string ReadUntil(std::string_view marker);
  // Reads until the server closes; returns everything read.
  std::string ReadUntilClosed();
  // Reads and counts bytes until the server closes, keeping only the first
  // keep bytes.
  std::size_t CountUntilClosed(std::string& firstBytes, std::size_t keep);
  // True when the server has closed the connection (after reading what is left).
  bool ServerClosed();
  // Closes with a reset (no orderly end of stream).
  void Reset();

 private:
  std::size_t ReadSome(char* buffer, std::size_t capacity);  // 0: closed

  int fd_ = -1;
  std::string pending_;  // read past a marker, returned by the next read
};

}  // namespace kestrova::test_support
