// Loopback listener and peer-side socket helpers over the system's sockets.
#include "support/peer_listener.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "socket_shim.h"

namespace kestrova::peer {

KESTROVA_TEST_SOCKET_NAMES

namespace {

sockaddr_in LoopbackAddress(const std::string& address, int port) {
  sockaddr_in record{};
  record.sin_family = AF_INET;
  record.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &record.sin_addr) != 1) {
    throw std::runtime_error("bad peer address " + address);
  }
  return record;
}

}  // namespace

PeerSocket::~PeerSocket() { Close(); }

// Loops because send may take only part of the bytes; EINTR retries, while an error or a zero-byte
// send ends with false. MSG_NOSIGNAL keeps a vanished client from raising SIGPIPE.
bool PeerSocket::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// A poll interrupted by a signal restarts with the full wait again. It is also true when the
// socket has hung up or failed, so the following recv sees the end or the error.
bool PeerSocket::WaitReadable(std::chrono::milliseconds wait) {
  pollfd entry{static_cast<decltype(pollfd::fd)>(fd_), POLLIN, 0};
  int ready;
  do {
    ready = poll(&entry, 1, static_cast<int>(wait.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// One deadline, kPeerPatience from the call, bounds the whole read. Each recv asks for no more
// than is still missing, so extra bytes stay queued for the next call: for count 5000, a read of
// up to 4096, then up to 904.
std::string PeerSocket::Receive(std::size_t count) {
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + kPeerPatience;
  while (received.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !WaitReadable(left)) break;
    char block[4096];
    ssize_t got = ::recv(fd_, block, std::min(sizeof block, count - received.size()), 0);
    if (got <= 0) break;
    received.append(block, static_cast<std::size_t>(got));
  }
  return received;
}

// Reads one byte per Receive call, so each byte gets its own kPeerPatience; an empty result
// (closed, error or timeout) ends the loop without the terminator.
std::string PeerSocket::ReceiveThrough(char terminator) {
  std::string received;
  for (;;) {
    std::string one = Receive(1);
    if (one.empty()) break;
    received += one;
    if (one[0] == terminator) break;
  }
  return received;
}

// Stops at the first empty ReceiveSome, which also happens after kPeerPatience of silence, so the
// result can end before the client really closed.
std::string PeerSocket::ReceiveUntilClosed() {
  std::string received;
  for (;;) {
    std::string some = ReceiveSome();
    if (some.empty()) break;
    received += some;
  }
  return received;
}

std::string PeerSocket::ReceiveSome(std::chrono::milliseconds wait) {
  if (fd_ < 0 || !WaitReadable(wait)) return {};
  char block[65536];
  ssize_t got = ::recv(fd_, block, sizeof block, 0);
  if (got <= 0) return {};
  return std::string(block, static_cast<std::size_t>(got));
}

void PeerSocket::ShutdownSend() {
  if (fd_ >= 0) shutdown(fd_, SHUT_WR);
}

// SO_LINGER on with a zero timeout makes the following close discard unsent data and send a reset
// instead of a normal close.
void PeerSocket::Reset() {
  if (fd_ < 0) return;
  linger abort{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  Close();
}

void PeerSocket::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void Echo(PeerSocket& socket) {
  for (;;) {
    std::string some = socket.ReceiveSome();
    if (some.empty() || !socket.Send(some)) return;
  }
}

// Binds port 0 and reads back the assigned port before the accept thread starts, so Port() holds
// the real port once construction returns.
PeerListener::PeerListener(Handler handler, const std::string& address) : handler_(std::move(handler)) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("peer socket failed");
  sockaddr_in record = LoopbackAddress(address, 0);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&record), sizeof record) != 0 || ::listen(listenFd_, 16) != 0) {
    close(listenFd_);
    throw std::runtime_error(std::string("peer listen failed: ") + std::strerror(errno));
  }
  socklen_t length = sizeof record;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&record), &length);
  port_ = ntohs(record.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

PeerListener::~PeerListener() { Stop(); }

// The acceptor is joined first, so no worker can be added after the list is swapped out; workers
// are joined outside the lock because they take mutex_ to record failures.
void PeerListener::Stop() {
  stopping_.store(true);
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
}

void PeerListener::AcceptLoop() {
  while (!stopping_.load()) {
    pollfd entry{static_cast<decltype(pollfd::fd)>(listenFd_), POLLIN, 0};
    // The 50 ms poll lets the loop notice stopping_ within that time instead of blocking in
    // accept.
    if (poll(&entry, 1, 50) <= 0) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    accepted_.fetch_add(1);
    std::lock_guard<std::mutex> lock(mutex_);
    workers_.emplace_back([this, fd] {
      try {
        // The socket lives inside the try, so its destructor closes the descriptor whether the
        // handler returns or throws; handled_ counts both cases, and messages are appended with no
        // separator.
        PeerSocket socket(fd);
        handler_(socket);
      } catch (const std::exception& error) {
        std::lock_guard<std::mutex> failureLock(mutex_);
        failure_ += error.what();
      }
      handled_.fetch_add(1);
    });
  }
}

bool PeerListener::WaitHandled(int count, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (handled_.load() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string PeerListener::Failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

// Binding port 0 lets the system pick a port, which is read back and released by close; anything
// may take it before the caller uses it.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in record = LoopbackAddress("127.0.0.1", 0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&record), sizeof record);
  socklen_t length = sizeof record;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&record), &length);
  close(fd);
  return ntohs(record.sin_port);
}

// Each probe uses a fresh socket; a successful connect is a real connection that lands in that
// port's accept queue.
bool WaitForListening(int port, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in record = LoopbackAddress("127.0.0.1", port);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&record), sizeof record) == 0;
    close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int ReadTcpOption(int fd, int option) {
  int value = 0;
  socklen_t length = sizeof value;
  if (getsockopt(fd, IPPROTO_TCP, option, &value, &length) != 0) return -1;
  return value;
}

}  // namespace kestrova::peer
