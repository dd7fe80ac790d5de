// The window's Ping button and network status display: the network status
// handler, and Ping runs against real peers in namespaces of the test's own,
// through the real widgets.
#include "app/gui/ping_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ipwatch/ip_watch.h"
#include "net/global.h"
#include "netns_harness.h"
#include "support/echo_topology.h"
#include "support/scripted_stack.h"
#include "support/window_fixture.h"

namespace kestrova::testing {
namespace {

using Strings = std::vector<std::string>;

// The window on its own clients, its address watcher polling.
class PingWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowHarnessOptions options;
    options.addressWatch = AddressWatch::running;
    OpenWith(std::move(options));
  }

  // The console's non-empty lines from the first that matches start on.
  Strings LinesFrom(const std::regex& start) const {
    Strings found;
    for (const std::string& line : ConsoleText()) {
      if (found.empty() && !std::regex_match(line, start)) continue;
      if (!line.empty()) found.push_back(line);
    }
    return found;
  }

  void ClickPing() { QTest::mouseClick(Control<QPushButton>("DOroviButton1"), Qt::LeftButton); }

  // Skips the test when namespaces cannot be made; otherwise the topology.
  bool MakeTopology() {
    const std::string unavailable = testpeers::NamespaceUnavailableReason();
    if (!unavailable.empty()) {
      skipReason_ = unavailable;
      return false;
    }
    // The watcher polls in the main thread, which enters the namespace during a run.
    window_->IdIPWatch1().SetActive(false);
    topology_ = std::make_unique<testsupport::EchoTopology>();
    return true;
  }

  std::unique_ptr<testsupport::EchoTopology> topology_;
  std::string skipReason_;
};

class NetworkStatusTest : public PingWindowTest {
 protected:
  void SetUp() override {
    scope_ = std::make_unique<testsupport::ScriptedStackScope>();
    scope_->Stack().SetAddresses(Strings{"127.0.0.1"});
    PingWindowTest::SetUp();
  }
  void TearDown() override {
    window_.reset();
    scope_.reset();
  }

  // The console's last two lines: a message of the window's own is followed
  // by the empty current line that received text goes into.
  Strings LastTwoLines() const {
    const Strings text = ConsoleText();
    if (text.size() < 2) return text;
    return Strings(text.end() - 2, text.end());
  }

  std::unique_ptr<testsupport::ScriptedStackScope> scope_;
};

std::string UpperHostName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

TEST_F(NetworkStatusTest, OnlineShowsTheAddressAndTheHostName) {
  scope_->Stack().SetAddresses(Strings{"192.0.2.7", "127.0.0.1"});
  window_->IdIPWatch1StatusChanged(&window_->IdIPWatch1());
  EXPECT_EQ(Control<QLineEdit>("Edit2")->text(), QStringLiteral("IP:192.0.2.7"));
  EXPECT_EQ(Control<QLabel>("Label6")->text(), QStringLiteral("Online"));
  EXPECT_EQ(LastTwoLines(), (Strings{"ONLINE - As " + UpperHostName() + " at local IP 192.0.2.7", ""}));
}

// The watcher speaks whenever the address changes, also while a server's
// text is arriving: what the server sends next is a line of its own, not
// the rest of the watcher's line.
TEST_F(NetworkStatusTest, ReceivedTextAfterAWatcherMessageStartsALineOfItsOwn) {
  struct Case {
    Strings addresses;
    std::string message;
  };
  const Case cases[] = {
      {Strings{"192.0.2.7", "127.0.0.1"}, "ONLINE - As " + UpperHostName() + " at local IP 192.0.2.7"},
      {Strings{"127.0.0.1"}, "OFFLINE - You have lost your network connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    scope_->Stack().SetAddresses(c.addresses);
    window_->IdIPWatch1StatusChanged(&window_->IdIPWatch1());
    window_->QTelnetDataAvailable("Players online: 3 of 16\r\n");
    const Strings text = ConsoleText();
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(Strings(text.end() - 3, text.end()), (Strings{c.message, "Players online: 3 of 16", ""}));
  }
}

TEST_F(NetworkStatusTest, OfflineMarksAConnectionToAnotherMachineAsLost) {
  struct Case {
    const char* server;
    const char* label7;
    const char* label8;
  };
  const Case cases[] = {
      {"127.0.0.1", "Connected", "IP:127.0.0.1:2000"},  // the telnet labels stay as they are
      {"192.0.2.9", "Not Connected", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    Control<QLineEdit>("Edit_IP")->setText(QLatin1String(c.server));
    Control<QLabel>("Label7")->setText(QStringLiteral("Connected"));
    Control<QLabel>("Label8")->setText(QStringLiteral("IP:127.0.0.1:2000"));
    scope_->Stack().SetAddresses(Strings{"127.0.0.1"});
    window_->IdIPWatch1StatusChanged(&window_->IdIPWatch1());
    EXPECT_EQ(Control<QLineEdit>("Edit2")->text(), QStringLiteral("IP:127.0.0.1"));
    EXPECT_EQ(Control<QLabel>("Label6")->text(), QStringLiteral("Offline"));
    EXPECT_EQ(LastTwoLines(), (Strings{"OFFLINE - You have lost your network connection", ""}));
    EXPECT_EQ(Control<QLabel>("Label7")->text(), QLatin1String(c.label7));
    EXPECT_EQ(Control<QLabel>("Label8")->text(), QLatin1String(c.label8));
  }
}

TEST_F(NetworkStatusTest, TheWatcherOfTheWindowDrivesTheDisplay) {
  window_->IdIPWatch1().SetWatchInterval(50);
  scope_->Stack().SetAddresses(Strings{"192.0.2.7", "127.0.0.1"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return Control<QLabel>("Label6")->text() == QStringLiteral("Online"); }, 30000));
  scope_->Stack().SetAddresses(Strings{"127.0.0.1"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return Control<QLabel>("Label6")->text() == QStringLiteral("Offline"); }, 30000));
  EXPECT_EQ(window_->IdIPWatch1().PreviousAddress(), "192.0.2.7");
}

TEST_F(PingWindowTest, WithoutPermissionEachRunReportsCannotAllocateSocketOnce) {
  window_->IdIPWatch1().SetActive(false);
  std::unique_ptr<testsupport::WithoutRawSocketPermission> withoutPermission;
  try {
    withoutPermission = std::make_unique<testsupport::WithoutRawSocketPermission>();
  } catch (const std::exception& e) {
    GTEST_SKIP() << "cannot change capabilities here: " << e.what();
  }
  for (int run = 1; run <= 2; ++run) {
    ClickPing();
    EXPECT_EQ(reported_, Strings(static_cast<std::size_t>(run), "Cannot allocate socket."));
    EXPECT_FALSE(window_->PingRunning());
  }
  EXPECT_TRUE(LinesFrom(std::regex(".* bytes from .*")).empty());
}

TEST_F(PingWindowTest, TenEchoesToTheLoopbackResponder) {
  if (!MakeTopology()) GTEST_SKIP() << skipReason_;
  {
    testpeers::NamespaceEntry inside(topology_->Local());
    ClickPing();
  }
  EXPECT_TRUE(reported_.empty()) << reported_.front();
  const Strings report = LinesFrom(std::regex("72 bytes from .*"));
  ASSERT_EQ(report.size(), 12u) << ::testing::PrintToString(ConsoleText());
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(std::regex_match(report[i], std::regex("72 bytes from 127\\.0\\.0\\.1: ttl=64 time(<1|=[0-9]+) ms")))
        << report[i] << ": not the kernel's reply";
  }
  // Ten answers, mostly under a millisecond: an average, never "Timeout.".
  EXPECT_TRUE(std::regex_match(report[10], std::regex("(<1|[0-9]+) ms average ping\\."))) << report[10];
  EXPECT_EQ(report[11], "0% packet loss");
  EXPECT_TRUE(Control<QLineEdit>("Edit1")->hasFocus());
  std::printf("[ kestrova ] %s / %s / %s\n", report[0].c_str(), report[10].c_str(), report[11].c_str());
}

// A server given by name: it is looked up once for the run, on a helper
// thread, while the window keeps answering (a slow resolver does not hold it).
TEST_F(PingWindowTest, AServerNameIsLookedUpOnceBesideTheWindow) {
  if (!MakeTopology()) GTEST_SKIP() << skipReason_;
  testsupport::ScriptedStackScope scope;
  std::atomic<int> ticks{0};
  std::atomic<int> lookups{0};
  std::atomic<int> ticksDuringLookups{0};
  std::atomic<bool> lookedUpInTheMainThread{false};
  scope.Stack().SetLookup([&](const std::string& name) {
    ++lookups;
    if (OnMainThread()) lookedUpInTheMainThread = true;
    // The lookup lasts until the window's timer has run a few times (or
    // half a minute, when the window stands still), however slowly a busy
    // machine runs either thread.
    const int before = ticks.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ticks.load() - before <= 5 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ticksDuringLookups += ticks.load() - before;
    return name == "console.test" ? std::string("127.0.0.1") : std::string("192.0.2.99");
  });
  Control<QLineEdit>("Edit_IP")->setText(QStringLiteral("console.test"));
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(10);
  {
    testpeers::NamespaceEntry inside(topology_->Local());
    ClickPing();
  }
  ticker.stop();
  EXPECT_TRUE(reported_.empty()) << reported_.front();
  EXPECT_EQ(lookups.load(), 1) << "one lookup per echo";
  EXPECT_FALSE(lookedUpInTheMainThread.load());
  EXPECT_GT(ticksDuringLookups.load(), 5) << "the window stood still during the lookup";
  const Strings report = LinesFrom(std::regex("72 bytes from .*"));
  ASSERT_EQ(report.size(), 12u) << ::testing::PrintToString(ConsoleText());
  EXPECT_EQ(report[11], "0% packet loss");
}

TEST_F(PingWindowTest, ARunAgainstASilentHostKeepsTheWindowAnswering) {
  if (!MakeTopology()) GTEST_SKIP() << skipReason_;
  Control<QLineEdit>("Edit_IP")->setText(QStringLiteral("192.0.2.2"));
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (window_->PingRunning()) ++ticks;
  });
  ticker.start(10);
  // A second click halfway through is ignored: the run stays one run.
  QTimer::singleShot(1500, window_.get(), [this] { ClickPing(); });
  {
    testpeers::NamespaceEntry inside(topology_->Local());
    ClickPing();
  }
  ticker.stop();
  EXPECT_TRUE(reported_.empty()) << reported_.front();
  const Strings expectedReply(10, "0 bytes from 0.0.0.0: ttl=0 time<1 ms");
  Strings expected = expectedReply;
  expected.push_back("Timeout.");
  expected.push_back("100% packet loss");
  EXPECT_EQ(LinesFrom(std::regex("0 bytes from .*")), expected);
  // About 10 s of waiting: a timer of 10 ms runs throughout, not only between echoes.
  EXPECT_GT(ticks, 100) << "the event loop ran only " << ticks << " times during the run";
  std::printf("[ kestrova ] event loop turns during a silent run: %d\n", ticks);
}

TEST_F(PingWindowTest, ClosingTheWindowDuringARunEndsTheRunThenCloses) {
  if (!MakeTopology()) GTEST_SKIP() << skipReason_;
  Control<QLineEdit>("Edit_IP")->setText(QStringLiteral("192.0.2.2"));
  // The window is closed once the first echo has been told, however long a
  // busy machine takes to get there.
  bool closed = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (closed || LinesFrom(std::regex("0 bytes from .*")).empty()) return;
    closed = true;
    EXPECT_TRUE(window_->PingRunning());
    window_->close();
  });
  watcher.start(10);
  {
    testpeers::NamespaceEntry inside(topology_->Local());
    ClickPing();
  }
  watcher.stop();
  EXPECT_TRUE(closed) << "the run ended before its first echo was told";
  EXPECT_FALSE(window_->PingRunning());
  EXPECT_TRUE(reported_.empty()) << reported_.front();
  const Strings lines = LinesFrom(std::regex("0 bytes from .*"));
  EXPECT_GE(lines.size(), 1u);
  EXPECT_LE(lines.size(), 2u) << "the run went on after the close";
  for (const std::string& line : lines) EXPECT_EQ(line, "0 bytes from 0.0.0.0: ttl=0 time<1 ms");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }, 30000)) << "the window did not close";
}

}  // namespace
}  // namespace kestrova::testing
