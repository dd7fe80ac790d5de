// Console sessions against loopback servers: several in one process, each with its own connection, reader and console.
#include "app/console_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/thread.h"
#include "tests/net/support/loopback_sockets.h"

// Windows' headers, which the loopback sockets bring in, name a macro
// SetPort (a printer call) that would rename the connection's.
#ifdef SetPort
#undef SetPort
#endif

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// Drains the main-thread queue until done() holds; false after a bound
// only a fault uses up.
template <typename Done>
bool DrainUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MainThreadQueue::Instance().WaitAndDrain(10ms);
  }
  return true;
}

// One server on 127.0.0.1 and the session connected to it.
struct Side {
  explicit Side(char name) : name(name) {
    // The session first: its client starts the system's sockets.
    session = std::make_unique<ConsoleSession>(lines);
    session->Model().setConsoleLineLimit(3000);
    listener = loopback::Listen(port);
    session->Connection().SetHost("127.0.0.1");
    session->Connection().SetPort(port);
    session->Connect();
    peer = loopback::Accept(listener);
  }
  ~Side() {
    if (sending.joinable()) sending.join();
  }

  // Sends count lines named after this side from a thread of its own (the
  // session's reading needs the main thread meanwhile); returns them as the
  // console shows them.
  std::vector<std::string> Send(int first, int count) {
    std::string wire;
    std::vector<std::string> shown;
    for (int i = first; i < first + count; ++i) {
      shown.push_back(std::string(1, name) + " line " + std::to_string(i) +
                      std::string(static_cast<std::size_t>(60 + i % 40), name));
      wire += shown.back() + "\r\n";
    }
    if (sending.joinable()) sending.join();
    sending = std::thread([this, wire = std::move(wire)] { loopback::SendAll(peer.Get(), wire); });
    return shown;
  }

  // Whether the console's last ended line is text.
  bool Shows(const std::string& text) const {
    const int count = lines.count();
    return count >= 2 && lines.get(count - 2) == text;
  }

  // The console's ended lines from the one that is text on.
  std::vector<std::string> From(const std::string& text) const {
    std::vector<std::string> found;
    bool started = false;
    for (int i = 0; i + 1 < lines.count(); ++i) {
      started = started || lines.get(i) == text;
      if (started) found.push_back(lines.get(i));
    }
    return found;
  }

  const char name;
  int port = 0;
  loopback::Fd listener;
  loopback::Fd peer;
  MemoryConsoleLines lines;
  std::unique_ptr<ConsoleSession> session;
  std::thread sending;
};

// Two floods at once, each larger than a reader's hand-over: every line
// reaches its own session's console whole and in order, none the other's;
// a session that ends leaves the other one receiving.
TEST(ConsoleSessionTest, SessionsSideBySideEachFileTheirOwnServersText) {
  Side a('a');
  Side b('b');
  const std::vector<std::string> toA = a.Send(0, 1000);
  const std::vector<std::string> toB = b.Send(0, 1000);
  ASSERT_TRUE(DrainUntil([&] { return a.Shows(toA.back()) && b.Shows(toB.back()); }));
  EXPECT_EQ(a.From(toA.front()), toA);
  EXPECT_EQ(b.From(toB.front()), toB);

  if (a.sending.joinable()) a.sending.join();
  a.session.reset();
  const std::vector<std::string> more = b.Send(1000, 500);
  ASSERT_TRUE(DrainUntil([&] { return b.Shows(more.back()); }));
  EXPECT_EQ(b.From(more.front()), more);
}

}  // namespace
}  // namespace kestrova
