// Scripted loopback servers and helpers for the telnet client tests.
#include "support/client_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <sstream>
#include <stdexcept>

#include "net/thread.h"
#include "tests/net/support/loopback_sockets.h"

namespace kestrova::clienttest {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline as an int for poll, clamped at zero so that a passed deadline
// makes poll return at once; a negative timeout would wait without limit. Example: a deadline 30
// ms ahead gives 30, one 5 ms behind gives 0.
int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(0, left));
}

// Waits until fd is readable (or closed); false when the time ran out.
bool WaitReadable(int fd, int timeoutMs) {
  // poll also reports POLLIN at end of stream, so true means the next recv will not block: it
  // returns data, 0 at close, or an error.
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, timeoutMs);
    // A signal starts the wait again with the whole timeoutMs.
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// A function-local static, built on the first call and shared by every later Bytes call.
const std::map<std::string, std::uint8_t>& Words() {
  static const std::map<std::string, std::uint8_t> words = {
      {"IAC", 255}, {"DONT", 254}, {"DO", 253}, {"WONT", 252}, {"WILL", 251}, {"SB", 250},
      {"GA", 249},  {"NOP", 241},  {"SE", 240}, {"IS", 0},     {"SEND", 1},
  };
  return words;
}

}  // namespace

// TCP_NODELAY keeps each Send from being held back and merged with later bytes, which
// SendByteByByte relies on to put each byte in its own segment.
ServerSide::ServerSide(int fd, std::function<void(int)> forget) : fd_(fd), forget_(std::move(forget)) {
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

ServerSide::~ServerSide() { Close(); }

// send may take only part of the bytes, so the loop advances past what went out. MSG_NOSIGNAL
// turns a write to a closed peer into an error instead of a SIGPIPE that would end the test
// process. A result of 0 or an error other than EINTR gives false.
bool ServerSide::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Stops at the first failed Send and returns false, leaving the remaining bytes unsent.
bool ServerSide::SendByteByByte(std::string_view bytes, std::chrono::milliseconds pause) {
  for (const char byte : bytes) {
    if (!Send(std::string_view(&byte, 1))) return false;
    std::this_thread::sleep_for(pause);
  }
  return true;
}

// Each recv asks only for what is still missing, so bytes beyond count stay queued for the next
// call. Example: with count 10 and 6 bytes in hand, at most 4 are requested. One deadline covers
// all iterations.
std::string ServerSide::Receive(std::size_t count, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  std::string received;
  while (received.size() < count) {
    if (!WaitReadable(fd_, Remaining(deadline))) break;
    char buffer[4096];
    const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, count - received.size()), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

// quiet bounds each single wait and kPatience bounds the whole call, so a peer that never pauses
// cannot hold it forever. The call ends at the first silent gap of quiet, at close or error, or
// after kPatience.
std::string ServerSide::ReceiveUntilQuiet(std::chrono::milliseconds quiet) {
  const auto deadline = Clock::now() + kPatience;
  std::string received;
  while (Clock::now() < deadline && WaitReadable(fd_, static_cast<int>(quiet.count()))) {
    char buffer[4096];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

// The search covers the whole buffer, so text split across two recvs is still found. Bytes that
// came in the same recv after text are returned too. An empty text is found at once, giving an
// empty result.
std::string ServerSide::ReceiveThrough(std::string_view text, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  std::string received;
  while (received.find(text) == std::string::npos) {
    if (!WaitReadable(fd_, Remaining(deadline))) break;
    char buffer[4096];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

// Readable followed by recv returning 0 is an orderly close; an error such as a reset also counts
// as closed. Data read along the way is dropped.
bool ServerSide::WaitForClientClose(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    if (!WaitReadable(fd_, Remaining(deadline))) return false;
    char buffer[4096];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
  }
}

// SO_LINGER on with a zero timeout makes close drop unsent data and send a reset instead of a
// normal end.
void ServerSide::Reset() {
  if (fd_ < 0) return;
  const linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  Close();
}

// forget_ runs before close because once closed the number can be handed out again. Setting fd_ to
// -1 makes later calls, such as the destructor after Reset, do nothing.
void ServerSide::Close() {
  if (fd_ < 0) return;
  if (forget_) forget_(fd_);
  ::close(fd_);
  fd_ = -1;
}

// Binding port 0 lets the system pick a free port, which getsockname reads back. The acceptor
// thread starts last, after port_ is set.
ScriptServer::ScriptServer(Script script) : script_(std::move(script)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback::LoopbackAddress(0);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    throw std::runtime_error("script server: cannot listen on 127.0.0.1");
  }
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &size);
  port_ = ntohs(bound.sin_port);
  acceptor_ = std::thread(&ScriptServer::AcceptLoop, this);
}

// The acceptor is joined first, so scripts_ no longer grows. Shutting down the open descriptors
// then ends any script blocked in poll or recv, so the joins below finish. The listener is closed
// last.
ScriptServer::~ScriptServer() {
  stopping_.store(true);
  acceptor_.join();
  {
    // Wakes scripts that wait for a client that will not send any more.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& script : scripts_) script.join();
  ::close(listenFd_);
}

void ScriptServer::AcceptLoop() {
  while (!stopping_.load()) {
    // The 20 ms poll lets the loop see stopping_ at least that often.
    if (!WaitReadable(listenFd_, 20)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++accepted_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      openFds_.push_back(fd);
    }
    // scripts_ is changed only on this thread and read by the destructor only after joining it, so
    // it is used without the lock.
    scripts_.emplace_back([this, fd] {
      {
        // Forgotten before it is closed, so that the destructor never shuts
        // down a number the system has handed out again.
        ServerSide side(fd, [this](int closing) {
          std::lock_guard<std::mutex> lock(mutex_);
          openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), closing), openFds_.end());
        });
        // Only std::exception and its subclasses are caught and recorded; the message goes to
        // failure_ under the lock.
        try {
          script_(side);
        } catch (const std::exception& error) {
          std::lock_guard<std::mutex> lock(mutex_);
          failure_ += std::string(error.what()) + "\n";
        }
      }
      // done_ counts up only after side has gone out of scope, so when WaitScripts sees the count,
      // that connection is already closed.
      ++done_;
    });
  }
}

bool ScriptServer::WaitScripts(int count, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  while (done_.load() < count && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
  return done_.load() >= count;
}

std::string ScriptServer::Failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

// done() is checked once more after the deadline, so a condition that the last drain made true
// still counts. Each wait is bounded at 5 ms, so done() is checked at least that often.
bool DrainUntil(const std::function<bool()>& done, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  MainThreadQueue& queue = MainThreadQueue::Instance();
  while (!done()) {
    if (Clock::now() >= deadline) return done();
    queue.WaitAndDrain(5ms);
  }
  return true;
}

void DrainFor(std::chrono::milliseconds period) {
  const auto deadline = Clock::now() + period;
  // Passing the remaining time keeps the last wait from running past period.
  while (Clock::now() < deadline)
    MainThreadQueue::Instance().WaitAndDrain(std::chrono::milliseconds(Remaining(deadline)));
}

// Nothing listens after the close, so connecting normally fails. Another socket may still take the
// port in between.
int RefusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback::LoopbackAddress(0);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
  ::close(fd);
  return ntohs(bound.sin_port);
}

// Spaces separate items. Quoted text is copied as is, up to the next quote, spaces included. Other
// words are looked up by name or read as decimal. Example: "IAC DO 24 'ab'" gives 255, 253, 24,
// 'a', 'b'. stoi throws for a word that starts with no digits.
std::string Bytes(std::string_view notation) {
  std::string bytes;
  std::size_t at = 0;
  while (at < notation.size()) {
    if (notation[at] == ' ') {
      ++at;
      continue;
    }
    if (notation[at] == '\'') {
      const std::size_t end = notation.find('\'', at + 1);
      if (end == std::string_view::npos) throw std::invalid_argument("unterminated quote");
      bytes += notation.substr(at + 1, end - at - 1);
      at = end + 1;
      continue;
    }
    // A word ends at the next space or at the end of the notation.
    const std::size_t end = std::min(notation.find(' ', at), notation.size());
    const std::string word(notation.substr(at, end - at));
    const auto named = Words().find(word);
    if (named != Words().end()) {
      bytes += static_cast<char>(named->second);
    } else {
      const int value = std::stoi(word);
      if (value < 0 || value > 255) throw std::invalid_argument("byte out of range: " + word);
      bytes += static_cast<char>(value);
    }
    at = end;
  }
  return bytes;
}

// Example: the bytes 255, 253, 24, 'h', 'i' give "IAC DO 24 'hi'". IAC is named, DO is named and
// marks the next byte as an option, 24 is printed as a number, and the printable run is quoted as
// one piece.
std::string Describe(std::string_view bytes) {
  static const std::map<std::uint8_t, const char*> names = {
      {255, "IAC"}, {254, "DONT"}, {253, "DO"}, {252, "WONT"}, {251, "WILL"}, {250, "SB"}, {240, "SE"},
  };
  std::ostringstream out;
  bool inText = false;
  // The byte after a negotiation command or SB is an option: a number.
  bool optionNext = false;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    // An option byte is always printed as a number, even when it is printable or has a name: 255
    // 253 255 gives "IAC DO 255".
    const bool option = optionNext;
    optionNext = false;
    // The quote character is left out of text and printed as its number, so a quoted run never
    // holds a quote.
    if (!option && byte >= 32 && byte < 127 && byte != '\'') {
      if (!inText) out << (out.tellp() > 0 ? " '" : "'");
      out << c;
      inText = true;
      continue;
    }
    if (inText) out << "'";
    inText = false;
    if (out.tellp() > 0) out << ' ';
    const auto named = names.find(byte);
    if (!option && named != names.end()) {
      out << named->second;
      // SB, WILL, WONT, DO and DONT (250 to 254) are followed by an option; IAC and SE are not.
      optionNext = byte >= 250 && byte != 255;
    } else {
      out << static_cast<int>(byte);
    }
  }
  if (inText) out << "'";
  return out.str();
}

}  // namespace kestrova::clienttest
