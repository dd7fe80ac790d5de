// Receive throughput over loopback: TakeAvailable against a plain recv loop
// with the same read size, on the same flood in the same run; and ReceiveLine
// on many short lines and on single long lines (which shows whether line
// reading stays linear).
//
// Usage: bench_net_throughput [flood MiB (default 512)] [rounds (default 7)] [all|take|lines]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/tcp_client.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kReadSize = 32768;

// A writer on 127.0.0.1 that accepts one connection, writes the given bytes
// (the pattern repeated up to the size) as fast as the reader takes them,
// then closes.
class Flood {
 public:
  Flood(const std::string& pattern, std::size_t size) : size_(size) {
    // Large blocks made of whole patterns (so line floods stay whole), built
    // before the reader starts its clock.
    while (block_.size() < 256 * 1024) block_ += pattern;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 1) != 0) {
      throw std::runtime_error("flood: cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    writer_ = std::thread([this] { Write(); });
  }
  ~Flood() {
    writer_.join();
    ::close(listenFd_);
  }
  int Port() const { return port_; }

 private:
  void Write() {
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    const std::string& block = block_;
    std::size_t left = size_;
    while (left > 0) {
      const std::size_t chunk = std::min(left, block.size());
      for (std::size_t done = 0; done < chunk;) {
        const ssize_t sent = ::send(fd, block.data() + done, chunk - done, MSG_NOSIGNAL);
        if (sent <= 0) {
          ::close(fd);
          return;
        }
        done += static_cast<std::size_t>(sent);
      }
      left -= chunk;
    }
    ::close(fd);
  }

  std::string block_;
  std::size_t size_;
  int listenFd_ = -1;
  int port_ = 0;
  std::thread writer_;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU seconds the calling thread has used: unlike the wall clock, this hardly
// moves when other processes compete for the cores.
double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One reader's run: MiB/s by the wall clock and by its own CPU time.
struct Rate {
  double wall;
  double cpu;
};

double MiBPerSecond(std::size_t bytes, double seconds) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A plain blocking recv loop into one buffer of kReadSize bytes.
Rate PlainRecv(std::size_t size) {
  Flood flood("0123456789abcdef", size);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(flood.Port()));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
  std::vector<char> buffer(kReadSize);
  std::size_t total = 0;
  const auto start = Clock::now();
  const double cpuStart = ThreadCpuSeconds();
  for (;;) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  const double cpu = ThreadCpuSeconds() - cpuStart;
  const double seconds = Seconds(Clock::now() - start);
  ::close(fd);
  if (total != size) throw std::runtime_error("plain recv: short flood");
  return {MiBPerSecond(total, seconds), MiBPerSecond(total, cpu)};
}

kestrova::TIdTCPClient& Connected(kestrova::TIdTCPClient& client, int port) {
  client.Host = "127.0.0.1";
  client.Port = port;
  client.SetRecvBufferSize(kReadSize);
  client.OpenConnection();
  return client;
}

// TakeAvailable until the connection drops.
Rate TakeAvailable(std::size_t size) {
  Flood flood("0123456789abcdef", size);
  kestrova::TIdTCPClient client;
  Connected(client, flood.Port());
  std::size_t total = 0;
  const auto start = Clock::now();
  const double cpuStart = ThreadCpuSeconds();
  while (client.IsConnected()) total += client.TakeAvailable().size();
  const double cpu = ThreadCpuSeconds() - cpuStart;
  const double seconds = Seconds(Clock::now() - start);
  if (total != size) throw std::runtime_error("TakeAvailable: short flood");
  return {MiBPerSecond(total, seconds), MiBPerSecond(total, cpu)};
}

// ReceiveLine until the peer closes; returns MiB/s and counts the lines.
double ReceiveLines(const std::string& pattern, std::size_t size, std::size_t& lines) {
  Flood flood(pattern, size);
  kestrova::TIdTCPClient client;
  Connected(client, flood.Port());
  lines = 0;
  std::size_t total = 0;
  const auto start = Clock::now();
  try {
    for (;;) {
      const std::string line = client.ReceiveLine();
      if (client.LineTimedOut()) continue;
      total += line.size() + 2;  // the CR LF cut off
      ++lines;
    }
  } catch (const kestrova::EIdConnClosedGracefully&) {
  }
  const double seconds = Seconds(Clock::now() - start);
  if (total != size) throw std::runtime_error("ReceiveLine: short flood");
  return MiBPerSecond(total, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const std::string parts = argc > 3 ? argv[3] : "all";
  const std::size_t size = mebibytes * 1024 * 1024;
  try {
    if (parts == "all" || parts == "take") {
      std::vector<double> plainWall, plainCpu, takeWall, takeCpu;
      // Interleaved so that both see the same machine load.
      for (int round = 0; round < rounds; ++round) {
        const Rate plain = PlainRecv(size);
        const Rate take = TakeAvailable(size);
        plainWall.push_back(plain.wall);
        plainCpu.push_back(plain.cpu);
        takeWall.push_back(take.wall);
        takeCpu.push_back(take.cpu);
      }
      std::printf("flood of %zu MiB over loopback, reads of %d bytes, median of %d rounds\n", mebibytes, kReadSize,
                  rounds);
      std::printf("                    wall clock        reader CPU time\n");
      std::printf("  plain recv loop   %9.1f MiB/s   %9.1f MiB/s\n", Median(plainWall), Median(plainCpu));
      std::printf("  TakeAvailable     %9.1f MiB/s   %9.1f MiB/s\n", Median(takeWall), Median(takeCpu));
      std::printf("  ratio             %9.1f %%       %9.1f %%\n", 100.0 * Median(takeWall) / Median(plainWall),
                  100.0 * Median(takeCpu) / Median(plainCpu));
    }
    if (parts == "all" || parts == "lines") {
      std::size_t lines = 0;
      const std::string shortLine = std::string(78, 'x') + "\r\n";
      const double shortRate = ReceiveLines(shortLine, 64 * 1024 * 1024 / shortLine.size() * shortLine.size(), lines);
      std::printf("  ReceiveLine, %zu lines of 80 bytes   %9.1f MiB/s\n", lines, shortRate);
      for (std::size_t lineMiB : {4, 16, 64}) {
        // One line of lineMiB MiB (ending CR LF) arriving in reads of 32 KiB.
        const std::size_t lineSize = lineMiB * 1024 * 1024;
        std::string pattern(lineSize - 2, 'y');
        pattern += "\r\n";
        const double rate = ReceiveLines(pattern, lineSize, lines);
        std::printf("  ReceiveLine, one line of %2zu MiB     %9.1f MiB/s\n", lineMiB, rate);
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_net_throughput: %s\n", error.what());
    return 1;
  }
  return 0;
}
