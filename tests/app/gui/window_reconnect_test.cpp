// The window's reconnect against a demo server that the tests stop and start
// again, and a server that accepts and closes at once: the attempts, their
// waits and their one line each, the cancel, when none is made, and the menu
// item with its settings key.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <algorithm>
#include <memory>
#include <thread>

#include "support/live_window.h"
#include "support/wire_server.h"
#include "tools/demo_server.h"

namespace kestrova::testing {
namespace {

using TextLines = std::vector<std::string>;
using std::chrono::milliseconds;
using std::chrono::seconds;

bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

class ReconnectWindowTest : public LiveWindowTest {
 protected:
  void TearDown() override {
    window_.reset();
    if (server_) StopServer();
  }

  // port 0: any free port, kept for a restart.
  void StartServer(std::uint16_t port = 0) {
    server_ = std::make_unique<demo::DemoServer>(demo::DemoServerOptions{.port = port});
    port_ = server_->Port();
    thread_ = std::thread([this] { server_->Run(); });
  }
  void StopServer() {
    server_->Stop();
    thread_.join();
    server_.reset();
  }

  // A window whose waits take the given time for each announced second, and
  // whose connections count as lasting after stable.
  void OpenScaled(milliseconds perSecond, const std::string& settingsText = {},
                  milliseconds stable = std::chrono::hours(1)) {
    WindowHarnessOptions options;
    options.settingsText = settingsText;
    options.reconnectWait = [perSecond](seconds announced) { return perSecond * announced.count(); };
    options.reconnectStable = stable;
    OpenWith(std::move(options));
  }
  void ConnectToServer() {
    PointAt(port_);
    ClickConnect();
    ASSERT_EQ(TelnetStatus(), "Connected | IP:127.0.0.1:" + std::to_string(port_));
  }

  std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Announced(int secondsToWait) const {
    return "Reconnecting to " + Server() + " in " + std::to_string(secondsToWait) + " s.";
  }
  static std::string Refused(int next) {
    return "Connection refused. Next attempt in " + std::to_string(next) + " s.";
  }
  // The console from its line that starts with first, empty when it has none.
  TextLines From(const std::string& first) const {
    const TextLines text = ConsoleText();
    const auto start = std::find(text.begin(), text.end(), first);
    return TextLines(start, text.end());
  }
  // The console's reconnect announcements, in order.
  TextLines Announcements() const {
    TextLines found;
    for (const std::string& line : ConsoleText()) {
      if (line.rfind("Reconnecting to ", 0) == 0) found.push_back(line);
    }
    return found;
  }
  bool Shows(const std::string& line) const {
    const TextLines text = ConsoleText();
    return std::find(text.begin(), text.end(), line) != text.end();
  }

  std::unique_ptr<demo::DemoServer> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST_F(ReconnectWindowTest, AttemptsWaitLongerEachTimeUntilTheServerIsBack) {
  StartServer();
  const milliseconds stable(200);
  OpenScaled(milliseconds(20), {}, stable);
  ConnectToServer();
  StopServer();
  // 2, 4, 8, 16, 30 and 30 seconds announced: 1.8 s of waits at this scale.
  // Each failed attempt is one line that says why and how long the next
  // waits: no status lines of its socket, no blank lines.
  ASSERT_TRUE(WaitFor([&] { return Shows(Refused(30)); }));
  EXPECT_TRUE(window_->ReconnectPending());
  const TextLines lost = From("Disconnecting from 127.0.0.1.");
  ASSERT_GE(lost.size(), 8u);
  EXPECT_EQ(TextLines(lost.begin(), lost.begin() + 8),
            (TextLines{"Disconnecting from 127.0.0.1.", "", "Not connected.", Announced(2), Refused(4), Refused(8),
                       Refused(16), Refused(30)}));
  EXPECT_EQ(TelnetStatus(), "Not Connected | ");
  EXPECT_TRUE(reported_.empty()) << "a failed attempt is a console line, not a message box";

  // Fields edited meanwhile show the server tried again once an attempt runs.
  Control<QLineEdit>("Edit_IP")->setText(QStringLiteral("elsewhere"));
  StartServer(port_);
  ASSERT_TRUE(WaitFor([&] { return TelnetStatus() == "Connected | IP:127.0.0.1:" + std::to_string(port_); }));
  EXPECT_EQ(Control<QLineEdit>("Edit_IP")->text(), QStringLiteral("127.0.0.1"));
  EXPECT_TRUE(Control<QLineEdit>("Edit_IP")->isEnabled());
  EXPECT_EQ(Setting("IP"), "127.0.0.1");
  EXPECT_TRUE(WaitFor([&] { return Shows("Kestrova demo console server"); }));
  EXPECT_FALSE(window_->ReconnectPending());
  // The attempt that found the server says so in one line, and the server's
  // text follows on a line of its own.
  const TextLines back = From("Reconnected to " + Server() + ".");
  ASSERT_GE(back.size(), 2u);
  EXPECT_EQ(back[1], "Kestrova demo console server");

  // Lost again after the connection lasted: its loss is told in full, and
  // the waits start from the beginning.
  QTest::qWait(static_cast<int>(stable.count()) + 100);
  const std::size_t before = Announcements().size();
  StopServer();
  ASSERT_TRUE(WaitFor([&] { return Announcements().size() > before; }));
  EXPECT_EQ(Announcements()[before], Announced(2));
  const TextLines text = ConsoleText();
  const auto announcement = std::find(text.rbegin(), text.rend(), Announced(2));
  ASSERT_NE(announcement, text.rend());
  EXPECT_EQ(*std::next(announcement), "Not connected.");
}

// A server that takes each connection and closes it at once, saying why
// first: every connection is a short one, so the waits keep growing, and each
// attempt adds its one line and the server's text, nothing else.
TEST_F(ReconnectWindowTest, AServerThatAcceptsAndClosesIsTriedLessAndLessOften) {
  WireServer closing;
  closing.TurnAwayWith("Server full.\r\n");
  port_ = static_cast<std::uint16_t>(closing.Port());
  OpenScaled(milliseconds(5));
  PointAt(port_);
  ClickConnect();
  // 2 + 4 + 8 + 16 seconds announced: 150 ms of waits at this scale.
  ASSERT_TRUE(WaitFor([&] { return Shows(Announced(30)); }));
  const TextLines text = ConsoleText();
  const auto firstLoss = std::find(text.begin(), text.end(), "Not connected.");
  ASSERT_NE(firstLoss, text.end());
  // The operator's own Connect is told in full.
  EXPECT_EQ(TextLines(text.begin(), firstLoss + 1),
            (TextLines{"Console limit: 3000 lines.", "Connecting to 127.0.0.1.", "", "Connected.", "Server full.", "",
                       "Disconnecting from 127.0.0.1.", "", "Not connected."}));
  const TextLines attempts(firstLoss + 1, text.end());
  ASSERT_GE(attempts.size(), 13u);
  const std::string reconnected = "Reconnected to " + Server() + ".";
  EXPECT_EQ(TextLines(attempts.begin(), attempts.begin() + 13),
            (TextLines{Announced(2), reconnected, "Server full.", Announced(4), reconnected, "Server full.",
                       Announced(8), reconnected, "Server full.", Announced(16), reconnected, "Server full.",
                       Announced(30)}));
  EXPECT_EQ(std::count(attempts.begin(), attempts.end(), ""), attempts.back().empty() ? 1 : 0)
      << "no blank lines between the attempts";
  EXPECT_TRUE(reported_.empty());

  // Disconnect calls the next attempt off (or ends the one under way):
  // nothing more is tried.
  ClickDisconnect();
  EXPECT_FALSE(window_->ReconnectPending());
  const TextLines afterDisconnect = ConsoleText();
  QTest::qWait(300);
  EXPECT_EQ(ConsoleText(), afterDisconnect);
  EXPECT_FALSE(window_->ReconnectPending());
}

TEST_F(ReconnectWindowTest, DisconnectOrConnectCallsAPendingAttemptOff) {
  StartServer();
  OpenScaled(milliseconds(1000));
  ConnectToServer();
  StopServer();
  ASSERT_TRUE(WaitFor([&] { return window_->ReconnectPending(); }));
  EXPECT_EQ(Announcements(), TextLines{Announced(2)});
  ClickDisconnect();
  EXPECT_FALSE(window_->ReconnectPending());
  EXPECT_EQ(ConsoleText().back(), "Reconnect to 127.0.0.1:" + std::to_string(port_) + " cancelled.");
  EXPECT_FALSE(Shows("No connection to disconnect."));

  // Connect to a server that is back: the pending attempt goes, the Connect stands.
  StartServer(port_);
  ConnectToServer();
  StopServer();
  ASSERT_TRUE(WaitFor([&] { return window_->ReconnectPending(); }));
  StartServer(port_);
  ConnectToServer();
  EXPECT_FALSE(window_->ReconnectPending());
  QTest::qWait(2500);
  EXPECT_EQ(server_->ClientCount(), 1u) << "no second connection from the called-off attempt";
}

TEST_F(ReconnectWindowTest, NoAttemptAfterDisconnectOrARefusedFirstConnect) {
  StartServer();
  OpenScaled(milliseconds(5));
  ConnectToServer();
  ClickDisconnect();
  QTest::qWait(300);
  EXPECT_FALSE(window_->ReconnectPending());
  EXPECT_TRUE(Announcements().empty());

  StopServer();
  ClickConnect();
  EXPECT_EQ(reported_, TextLines{"server not responding"});
  QTest::qWait(300);
  EXPECT_FALSE(window_->ReconnectPending());
  EXPECT_TRUE(Announcements().empty());
}

TEST_F(ReconnectWindowTest, MenuItemTurnsItOffAndTheSettingKeepsIt) {
  StartServer();
  OpenScaled(milliseconds(5), "[Kestrova]\r\nTimeCode=0\r\n");
  auto* item = window_->findChild<QAction*>(QStringLiteral("PopupMenu1Reconnect"));
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isCheckable());
  EXPECT_TRUE(item->isChecked());
  EXPECT_EQ(item->text(), QStringLiteral("&Reconnect automatically"));
  item->trigger();
  EXPECT_FALSE(window_->ReconnectEnabled());
  EXPECT_EQ(ConsoleText().back(), "Automatic reconnect off.");
  EXPECT_EQ(Setting("Reconnect"), "0");
  EXPECT_EQ(Setting("TimeCode"), "0");

  ConnectToServer();
  StopServer();
  ASSERT_TRUE(WaitFor([&] { return TelnetStatus() == "Not Connected | "; }));
  QTest::qWait(300);
  EXPECT_TRUE(Announcements().empty());

  window_.reset();
  OpenScaled(milliseconds(5));
  EXPECT_FALSE(window_->ReconnectEnabled());
  EXPECT_FALSE(window_->findChild<QAction*>(QStringLiteral("PopupMenu1Reconnect"))->isChecked());

  // From the keyboard: Shift+F10 opens the console's menu, R turns it back on.
  window_->Console()->setFocus();
  QTest::keyClick(window_->Console(), Qt::Key_F10, Qt::ShiftModifier);
  auto* menu = window_->findChild<QMenu*>(QStringLiteral("PopupMenu1"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 30000));
  QTest::keyClick(menu, Qt::Key_R);
  EXPECT_TRUE(window_->ReconnectEnabled());
  EXPECT_EQ(ConsoleText().back(), "Automatic reconnect on.");
  EXPECT_EQ(Setting("Reconnect"), "1");

  // A damaged value keeps the default.
  window_.reset();
  harness_.folder.Write("kestrova.ini", "[Kestrova]\r\nReconnect=perhaps\r\n");
  OpenScaled(milliseconds(5));
  EXPECT_TRUE(window_->ReconnectEnabled());
}

}  // namespace
}  // namespace kestrova::testing
