// The window on its real telnet client against loopback servers, through the
// real widgets: connect and disconnect with their status lines and labels,
// the command line's bytes on the wire, received text, a server that closes,
// refused connects and bad ports, and connects and sends that get no answer
// while the window keeps answering (Disconnect, a second Connect, closing the
// window).
#include "app/console_connection.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/console_session.h"
#include "app/gui/console_pane.h"
#include "app/gui/main_window.h"
#include "app/session_log.h"
#include "support/live_window.h"
#include "support/window_fixture.h"
#include "support/wire_server.h"
#include "tests/net/support/loopback_sockets.h"
#include "tests/support/temporary_folder.h"
#include "text/line_breaks.h"
#include "tools/demo_server.h"

// <windows.h>, which the loopback sockets bring in on Windows, makes SetPort a
// macro for the printer function SetPortW.
#undef SetPort

namespace kestrova::testing {
namespace {

using TextLines = std::vector<std::string>;

std::string Text(const QString& text) { return text.toStdString(); }

bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

// The lines a status event leaves: its text and the empty line after it.
TextLines Status(const std::string& text) { return {text, ""}; }

TextLines Join(std::initializer_list<TextLines> parts) {
  TextLines joined;
  for (const TextLines& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

const TextLines kConnected = Join({Status("Connecting to 127.0.0.1."), Status("Connected.")});
const TextLines kDropped = Join({Status("Disconnecting from 127.0.0.1."), Status("Not connected.")});

TEST_F(LiveWindowTest, ConnectSavesTheSettingsShowsTheAttemptAndTheServersText) {
  WireServer server;
  Open("[Kestrova]\r\nMaxConsoleLines=20\r\n");
  PointAt(server.Port());
  ASSERT_EQ(Setting("MaxConsoleLines"), "20");
  ClickConnect();
  ASSERT_TRUE(window_->Connection().IsConnected());
  EXPECT_EQ(ConsoleText(), Join({{"Console limit: 100 lines."}, kConnected}));
  EXPECT_EQ(TelnetStatus(), "Connected | IP:127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_EQ(window_->focusWidget(), Control("Edit1"));
  EXPECT_EQ(Setting("MaxConsoleLines"), "100");
  EXPECT_EQ(Setting("IP"), "127.0.0.1");
  EXPECT_EQ(Setting("Port"), std::to_string(server.Port()));
  EXPECT_TRUE(WaitFor([&] { return server.Accepted() == 1; }));

  server.Send("Welcome to the console\r\nplayers: 2");
  server.Send("\r\n");
  ASSERT_TRUE(WaitFor([&] { return ConsoleText().size() == 7; }));
  // The text continues the empty line the last status left.
  EXPECT_EQ(ConsoleText(), Join({{"Console limit: 100 lines."},
                                 Status("Connecting to 127.0.0.1."),
                                 {"Connected.", "Welcome to the console", "players: 2", ""}}));
  EXPECT_TRUE(reported_.empty());
}

TEST_F(LiveWindowTest, CommandsGoOnTheWireWithTheirHistory) {
  WireServer server;
  Open();
  PointAt(server.Port());
  ClickConnect();
  ASSERT_TRUE(window_->Connection().IsConnected());
  auto* field = Control<QLineEdit>("Edit1");
  auto* history = Control<QPlainTextEdit>("RichEdit2");

  Type("listplayers();");
  ASSERT_TRUE(WaitFor([&] { return server.Wire() == "listplayers();\r\r\n"; })) << server.Wire();
  EXPECT_EQ(Text(history->toPlainText()), "listplayers();\n");
  EXPECT_EQ(Text(Control<QLabel>("Label2")->text()), "Command History     Lines: 1");
  EXPECT_EQ(window_->Commands().historyCursor(), 1);
  EXPECT_EQ(Text(field->text()), "");

  Type("");
  Type("fun();");
  ASSERT_TRUE(WaitFor([&] { return server.Wire() == "listplayers();\r\r\n\r\r\nfun();\r\r\n"; })) << server.Wire();
  EXPECT_EQ(Text(history->toPlainText()), "listplayers();\n\nfun();\n");
  EXPECT_EQ(Text(Control<QLabel>("Label2")->text()), "Command History     Lines: 3");
  EXPECT_EQ(window_->Commands().historyCursor(), 3);

  // Up from just after sending walks back and wraps; Down from there goes on.
  TextLines walked;
  for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Down}) {
    QTest::keyClick(field, key);
    walked.push_back(Text(field->text()));
  }
  EXPECT_EQ(walked, (TextLines{"fun();", "", "listplayers();", "fun();", "listplayers();"}));

  Control<QPlainTextEdit>("RichEdit3")->setPlainText("a\nb");
  QTest::mouseClick(Control("DOroviButton4"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return server.Wire().ends_with("a\rb\r\r\n"); })) << server.Wire();
  EXPECT_EQ(server.Wire(), "listplayers();\r\r\n\r\r\nfun();\r\r\na\rb\r\r\n");
  EXPECT_EQ(Text(history->toPlainText()), "listplayers();\n\nfun();\n");
  EXPECT_EQ(ConsoleText(), Join({{"Console limit: 3000 lines."}, kConnected}));
  EXPECT_TRUE(reported_.empty());
}

TEST_F(LiveWindowTest, ConnectWhileConnectedClosesTheOldConnectionFirstAndDisconnectSaysSo) {
  WireServer server;
  Open();
  PointAt(server.Port());
  ClickConnect();
  ClickConnect();
  ASSERT_TRUE(window_->Connection().IsConnected());
  EXPECT_EQ(ConsoleText(), Join({{"Console limit: 3000 lines."}, kConnected, kDropped, kConnected}));
  EXPECT_TRUE(WaitFor([&] { return server.Accepted() == 2 && server.ClientsGone() == 1; }));

  ClickDisconnect();
  EXPECT_FALSE(window_->Connection().IsConnected());
  EXPECT_EQ(ConsoleText(), Join({{"Disconnected by client request."}, kDropped}));
  EXPECT_EQ(TelnetStatus(), "Not Connected | ");
  EXPECT_TRUE(WaitFor([&] { return server.ClientsGone() == 2; }));

  ClickDisconnect();
  EXPECT_EQ(ConsoleText(), Join({{"Disconnected by client request."}, kDropped, {"No connection to disconnect."}}));
  EXPECT_TRUE(reported_.empty());
}

TEST_F(LiveWindowTest, ServerClosingResetsTheTelnetStatus) {
  WireServer server;
  Open();
  PointAt(server.Port());
  ClickConnect();
  // The server's commands reach only a connection it has accepted.
  ASSERT_TRUE(WaitFor([&] { return server.Accepted() == 1; }));
  server.Send("bye\r\n");
  server.CloseClient();
  ASSERT_TRUE(WaitFor([&] { return TelnetStatus() == "Not Connected | "; }));
  // A connection that was up and is lost is tried again (on by default).
  EXPECT_EQ(ConsoleText(), Join({{"Console limit: 3000 lines."},
                                 Status("Connecting to 127.0.0.1."),
                                 {"Connected.", "bye", ""},
                                 Status("Disconnecting from 127.0.0.1."),
                                 // The announcement takes the line the status line left.
                                 {"Not connected.",
                                  "Reconnecting to 127.0.0.1:" + std::to_string(server.Port()) + " in 2 s."}}));
  EXPECT_FALSE(window_->Connection().IsConnected());
  Type("status();");
  EXPECT_EQ(ConsoleText().back(), "No telnet connection.");
  EXPECT_TRUE(reported_.empty());

  // The next Connect starts a new connection.
  ClickConnect();
  EXPECT_TRUE(WaitFor([&] { return server.Accepted() == 2; }));
  EXPECT_EQ(TelnetStatus(), "Connected | IP:127.0.0.1:" + std::to_string(server.Port()));
}

// A flood fills the console, then the server resets the connection: the
// status lines of the drop and of the reconnect never take the console past
// its limit, neither in the store at any change nor in the "Lines:" label.
TEST_F(LiveWindowTest, AResetAfterAFloodKeepsTheConsoleWithinItsLimit) {
  WireServer server;
  WindowHarnessOptions options;
  options.settingsText = "[Kestrova]\r\nMaxConsoleLines=100\r\n";
  options.reconnectWait = [](std::chrono::seconds) { return std::chrono::milliseconds(1); };
  OpenWith(std::move(options));
  int most = 0;
  MemoryConsoleLines& store = window_->Console()->Lines();
  const std::function<void()> paneOnChange = store.onChange;
  store.onChange = [&] {
    most = std::max(most, store.count());
    if (paneOnChange) paneOnChange();
  };
  PointAt(server.Port());
  ClickConnect();
  ASSERT_TRUE(WaitFor([&] { return server.Accepted() == 1; }));
  std::string flood;
  for (int i = 0; i < 3000; ++i) flood += "flood line " + std::to_string(i) + "\r\n";
  server.Send(flood);
  ASSERT_TRUE(WaitFor([&] { return Lines().count() >= 2 && Lines().text(Lines().count() - 2) == "flood line 2999"; }));
  server.ResetClient();
  // The drop, the announcement and the new connection's status lines.
  ASSERT_TRUE(WaitFor([&] { return server.Accepted() == 2 && TelnetStatus().starts_with("Connected"); }));
  EXPECT_LE(most, 100);
  EXPECT_EQ(Lines().count(), 100);
  Pane().Flush();
  EXPECT_EQ(Control<QLabel>("Label1")->text().toStdString(), "Lines: 100");
  const std::vector<std::string> shown = ConsoleText();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Reconnecting to 127.0.0.1:" + std::to_string(server.Port()) + " in 2 s."),
            shown.end());
  store.onChange = paneOnChange;
}

TEST_F(LiveWindowTest, RefusedConnectShowsTheAttemptAndServerNotResponding) {
  Open();
  PointAt(loopback::ClosedPort());
  Control("Edit_Port")->setFocus();
  // A click without the mouse: the focus is the Connect handler's alone.
  Control<QPushButton>("DOroviButton2")->click();
  EXPECT_EQ(ConsoleText(), Join({{"Console limit: 3000 lines."}, Status("Connecting to 127.0.0.1."), kDropped}));
  EXPECT_EQ(reported_, TextLines{"server not responding"});
  EXPECT_EQ(TelnetStatus(), "Not Connected | ");
  EXPECT_EQ(window_->focusWidget(), Control("Edit_Port"));
  EXPECT_FALSE(window_->Connection().IsConnected());
}

// A lookup that fails: no peer address was ever known, so the drop names
// none, as the terminal client reports it too.
TEST_F(LiveWindowTest, AFailedNameLookupDropsWithoutAPeerAddress) {
  Open();
  // A name the resolver refuses without asking any server (an empty label).
  const std::string name = "no such host..invalid";
  Control<QLineEdit>("Edit_IP")->setText(QString::fromStdString(name));
  Control<QPushButton>("DOroviButton2")->click();
  EXPECT_EQ(ConsoleText(), Join({{"Console limit: 3000 lines."},
                                 Status("Resolving hostname " + name + "."),
                                 Status("Disconnecting from ."),
                                 Status("Not connected.")}));
  // No server was asked: it is not "server not responding".
  EXPECT_EQ(reported_, TextLines{"Host name \"" + name + "\" could not be found."});
  EXPECT_EQ(TelnetStatus(), "Not Connected | ");
}

TEST_F(LiveWindowTest, APortWithBlanksAroundItConnects) {
  WireServer server;
  Open();
  PointAt(server.Port());
  Control<QLineEdit>("Edit_Port")->setText(QStringLiteral(" %1\t").arg(server.Port()));
  ClickConnect();
  EXPECT_TRUE(reported_.empty()) << reported_.front();
  EXPECT_TRUE(window_->Connection().IsConnected());
  EXPECT_TRUE(WaitFor([&] { return server.Accepted() == 1; }));
  EXPECT_EQ(window_->Connection().Port(), server.Port());
}

TEST_F(LiveWindowTest, APortThatIsNoNumberInRangeConnectsNothingAfterTheDisconnect) {
  struct Case {
    const char* port;
    const char* message;
  };
  const Case cases[] = {
      // One message for every bad port, naming the field and the range.
      {"abc", "Port: 'abc' is not a number from 1 to 65535."},
      {"", "Port: '' is not a number from 1 to 65535."},
      {"20 00", "Port: '20 00' is not a number from 1 to 65535."},
      {"99999999999", "Port: '99999999999' is not a number from 1 to 65535."},
      {"65536", "Port: '65536' is not a number from 1 to 65535."},
      {"-1", "Port: '-1' is not a number from 1 to 65535."},
      // Port 0 names no server: the window refuses it like the terminal client.
      {"0", "Port: '0' is not a number from 1 to 65535."},
  };
  WireServer server;
  Open();
  int accepted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    PointAt(server.Port());
    ClickConnect();
    ASSERT_TRUE(window_->Connection().IsConnected());
    ++accepted;
    ASSERT_TRUE(WaitFor([&] { return server.Accepted() == accepted; }));
    const TextLines before = ConsoleText();
    reported_.clear();

    Control<QLineEdit>("Edit_Port")->setText(QString::fromLatin1(c.port));
    ClickConnect();
    EXPECT_EQ(reported_, TextLines{c.message});
    EXPECT_EQ(ConsoleText(), Join({before, kDropped}));
    EXPECT_EQ(TelnetStatus(), "Not Connected | ");
    EXPECT_FALSE(window_->Connection().IsConnected());
    QTest::qWait(20);
    EXPECT_EQ(server.Accepted(), accepted);
  }
}

// --- the connection's receive path ----------------------------------------------

// The reader reads the next block while the window files the last one: the
// text still arrives whole and in order, with the telnet escapes undone.
TEST(TelnetConnectionTest, BlocksArriveWholeAndInOrderWhileTheReaderReadsOn) {
  WireServer server;
  MemoryConsoleLines lines;
  ConsoleSession session(lines);
  ConsoleConnection& connection = session.Connection();
  connection.SetHost("127.0.0.1");
  connection.SetPort(server.Port());
  std::string received;
  session.OnReceived = [&](std::string_view buffer, const std::function<void()>&) { received.append(buffer); };
  session.Connect();
  ASSERT_TRUE(WaitFor([&] { return server.Accepted() == 1; }));
  std::string wire;
  std::string expected;
  for (int line = 0; wire.size() < 3 * TIdTelnet::kHandOverLimit; ++line) {
    const std::string text = "line " + std::to_string(line) + std::string(static_cast<std::size_t>(line % 7), '.');
    // An escaped 255 and a bare CR (CR NUL) in every line.
    wire += text + "\xff\xff" + std::string("\r\0", 2) + "\r\n";
    expected += text + "\xff\r\r\n";
  }
  server.Send(wire);
  ASSERT_TRUE(WaitFor([&] { return received.size() >= expected.size(); }));
  EXPECT_TRUE(received == expected) << "the text differs from what the server sent";
  connection.Disconnect();
}

// A data handler that lets the event loop run (as a dialog would) while
// more blocks arrive gets them afterwards, all of them and in order.
TEST(TelnetConnectionTest, BlocksThatArriveWhileTheHandlerWaitsFollowItInOrder) {
  WireServer server;
  MemoryConsoleLines lines;
  ConsoleSession session(lines);
  ConsoleConnection& connection = session.Connection();
  connection.SetHost("127.0.0.1");
  connection.SetPort(server.Port());
  std::string received;
  bool waiting = false;
  session.OnReceived = [&](std::string_view buffer, const std::function<void()>&) {
    received.append(buffer);
    if (received != "one\r\n" || waiting) return;
    waiting = true;
    // Three more blocks reach the connection while this handler waits.
    for (const char* more : {"two\r\n", "three\r\n", "four\r\n"}) {
      server.Send(more);
      QTest::qWait(100);
    }
    waiting = false;
  };
  session.Connect();
  ASSERT_TRUE(WaitFor([&] { return server.Accepted() == 1; }));
  server.Send("one\r\n");
  EXPECT_TRUE(WaitFor([&] { return received.size() >= 23; }));
  EXPECT_EQ(received, "one\r\ntwo\r\nthree\r\nfour\r\n");
  connection.Disconnect();
}

// An exception of the window's data handler still ends the reader (at its
// next delivery, the first that comes after it) and leaves the connection
// open; no further block is handed on.
TEST(TelnetConnectionTest, AnExceptionOfTheDataHandlerEndsTheReader) {
  WireServer server;
  MemoryConsoleLines lines;
  ConsoleSession session(lines);
  ConsoleConnection& connection = session.Connection();
  connection.SetHost("127.0.0.1");
  connection.SetPort(server.Port());
  int calls = 0;
  session.OnReceived = [&](std::string_view, const std::function<void()>&) {
    ++calls;
    throw std::runtime_error("filing failed");
  };
  session.Connect();
  ASSERT_TRUE(WaitFor([&] { return server.Accepted() == 1; }));
  server.Send("first\r\n");
  ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
  server.Send("second\r\n");
  EXPECT_TRUE(WaitFor([&] { return static_cast<TelnetConnection&>(connection).QTelnet().Reader() == nullptr; }));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(connection.IsConnected());
  connection.Disconnect();
}

// --- connects that get no answer -------------------------------------------------

// Runs steps one after another from the event loop, each a moment after the
// last, while the test's own call (a Connect) is under way.
class Steps {
 public:
  explicit Steps(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) { Next(); }
  bool Done() const { return next_ == steps_.size(); }

 private:
  void Next() {
    if (Done()) return;
    QTimer::singleShot(50, [this] {
      steps_[next_++]();
      Next();
    });
  }
  std::vector<std::function<void()>> steps_;
  std::size_t next_ = 0;
};

TEST_F(LiveWindowTest, AConnectWithoutAnswerKeepsTheWindowAnsweringUntilDisconnectEndsIt) {
  loopback::SilentPort silent;
  Open();
  PointAt(silent.Port());
  auto* field = Control<QLineEdit>("Edit1");
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(5);

  std::uint64_t paintsAtStart = 0;
  TextLines duringConnect;
  std::string labelDuringConnect;
  Steps steps({
      [&] {
        EXPECT_TRUE(window_->ConnectRunning());
        paintsAtStart = window_->Console()->PaintCount();
        ticks = 0;
      },
      [&] {
        // Typing reaches the field; Enter takes the command and keeps it for
        // the end of the Connect.
        field->setFocus();
        QTest::keyClicks(field, "status();");
        EXPECT_EQ(Text(field->text()), "status();");
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(Text(field->text()), "");
        // A second Connect is ignored.
        Control<QPushButton>("DOroviButton2")->click();
        duringConnect = ConsoleText();
        window_->Console()->viewport()->update();
      },
      [&] {
        labelDuringConnect = Text(Control<QLabel>("Label1")->text());
        EXPECT_GT(window_->Console()->PaintCount(), paintsAtStart);
        EXPECT_GT(ticks, 2);
        Control<QPushButton>("DOroviButton3")->click();
      },
  });
  ClickConnect();
  ASSERT_TRUE(steps.Done());
  EXPECT_FALSE(window_->ConnectRunning());

  EXPECT_EQ(duringConnect, Join({{"Console limit: 3000 lines."}, Status("Connecting to 127.0.0.1.")}));
  // The labels followed the console during the connect.
  EXPECT_EQ(labelDuringConnect, "Lines: 3");
  // The kept command, once the Connect had ended without a connection.
  EXPECT_EQ(ConsoleText(), Join({{"Disconnected by client request."}, kDropped, {"No telnet connection: status();"}}));
  EXPECT_EQ(TelnetStatus(), "Not Connected | ");
  EXPECT_TRUE(reported_.empty());
  EXPECT_FALSE(window_->Connection().IsConnected());

  // The window connects normally afterwards.
  WireServer server;
  PointAt(server.Port());
  ClickConnect();
  EXPECT_TRUE(window_->Connection().IsConnected());
  EXPECT_EQ(TelnetStatus(), "Connected | IP:127.0.0.1:" + std::to_string(server.Port()));
}

TEST_F(LiveWindowTest, ClosingTheWindowDuringAConnectEndsTheConnectAndThenCloses) {
  loopback::SilentPort silent;
  Open();
  PointAt(silent.Port());
  bool visibleAfterClose = false;
  Steps steps({
      [&] {
        EXPECT_TRUE(window_->ConnectRunning());
        // Kept for the end of the Connect, then dropped with the close.
        QTest::keyClicks(Control("Edit1"), "status();");
        QTest::keyClick(Control("Edit1"), Qt::Key_Return);
        window_->close();
        visibleAfterClose = window_->isVisible();
      },
  });
  ClickConnect();
  ASSERT_TRUE(steps.Done());
  EXPECT_TRUE(visibleAfterClose);  // held until the Connect has returned
  EXPECT_FALSE(window_->ConnectRunning());
  EXPECT_TRUE(WaitFor([&] { return !window_->isVisible(); }));
  EXPECT_EQ(ConsoleText(), Join({{"Console limit: 3000 lines."}, Status("Connecting to 127.0.0.1."), kDropped}));
  EXPECT_TRUE(reported_.empty());
}

TEST_F(LiveWindowTest, APingRunDuringAConnectLeavesTheConnectItsTurns) {
  loopback::SilentPort silent;
  Open();
  PointAt(silent.Port());
  bool pingReturned = false;
  bool connectStillRunning = false;
  Steps steps({
      [&] {
        // Echoes to 127.0.0.1, answered at once (or refused without raw sockets).
        Control<QPushButton>("DOroviButton1")->click();
        pingReturned = !window_->PingRunning();
      },
      [&] {
        // Runs only if the Connect's wait still gives the event loop turns.
        connectStillRunning = window_->ConnectRunning();
        Control<QPushButton>("DOroviButton3")->click();
      },
  });
  ClickConnect();
  ASSERT_TRUE(steps.Done());
  EXPECT_TRUE(pingReturned);
  EXPECT_TRUE(connectStillRunning);
  EXPECT_FALSE(window_->ConnectRunning());
  EXPECT_EQ(ConsoleText(), Join({{"Disconnected by client request."}, kDropped}));
  EXPECT_TRUE(reported_.empty() || reported_ == TextLines{"Cannot allocate socket."}) << reported_.front();
}

TEST_F(LiveWindowTest, SendingToAServerThatStopsReadingKeepsTheWindowAnswering) {
  WireServer server(4096);
  Open();
  PointAt(server.Port());
  ClickConnect();
  ASSERT_TRUE(window_->Connection().IsConnected());
  // A small send buffer: little goes out before the server has to read.
  const int small = 4096;
  static_cast<TelnetConnection&>(window_->Connection())
      .QTelnet()
      .LinkHandle()
      .SetOption(Id_SOL_SOCKET, Id_SO_SNDBUF, &small, sizeof small);
  QStringList padLines;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "echo(" + std::to_string(i) + ");";
    padLines << QString::fromStdString(line);
    expected += line + "\r";
  }
  expected += "\r\n";
  Control<QPlainTextEdit>("RichEdit3")->setPlainText(padLines.join(QLatin1Char('\n')));
  auto* field = Control<QLineEdit>("Edit1");

  // The server reads again only after the window has shown it still answers.
  server.PauseReading();
  bool sendWaited = false;
  std::string fieldAfterEnter;
  Steps whileSending({
      [&] {
        sendWaited = window_->SendRunning();
        // Enter and Send are kept for the end of the send, Connect ignored.
        field->setText(QStringLiteral("later();"));
        QTest::keyClick(field, Qt::Key_Return);
        fieldAfterEnter = Text(field->text());
        Control<QPushButton>("DOroviButton4")->click();
        Control<QPushButton>("DOroviButton2")->click();
        server.ResumeReading();
      },
  });
  QTest::mouseClick(Control("DOroviButton4"), Qt::LeftButton);
  ASSERT_TRUE(whileSending.Done());
  EXPECT_TRUE(sendWaited);
  EXPECT_EQ(fieldAfterEnter, "");
  expected += "later();\r\r\n" + expected;
  ASSERT_TRUE(WaitFor([&] { return server.Wire().size() >= expected.size(); }));
  EXPECT_TRUE(server.Wire() == expected) << server.Wire().size() << " bytes on the wire";
  EXPECT_EQ(server.Accepted(), 1);
  EXPECT_TRUE(reported_.empty());

  // Disconnect ends a send that waits, quietly.
  server.PauseReading();
  Steps disconnecting({
      [&] {
        sendWaited = window_->SendRunning();
        Control<QPushButton>("DOroviButton3")->click();
      },
  });
  QTest::mouseClick(Control("DOroviButton4"), Qt::LeftButton);
  ASSERT_TRUE(disconnecting.Done());
  EXPECT_TRUE(sendWaited);
  EXPECT_FALSE(window_->SendRunning());
  EXPECT_EQ(ConsoleText(), Join({{"Disconnected by client request."}, kDropped}));
  EXPECT_EQ(TelnetStatus(), "Not Connected | ");
  EXPECT_TRUE(reported_.empty()) << reported_.front();
}

TEST_F(LiveWindowTest, TheSessionLogHoldsADemoServersFloodWholeAndInOrderAfterTheWindowCloses) {
  demo::DemoServerOptions options;
  options.port = 0;
  demo::DemoServer demo(options);
  std::thread serving([&] { demo.Run(); });
  struct Stop {
    demo::DemoServer& server;
    std::thread& thread;
    ~Stop() {
      server.Stop();
      thread.join();
    }
  } stop{demo, serving};
  testsupport::TemporaryFolder logs;
  Open();
  window_->StartLogging(logs.Path() / "game.log");
  PointAt(demo.Port());
  ClickConnect();
  ASSERT_TRUE(window_->Connection().IsConnected());
  constexpr long kFloodLines = 2 * 1000000 / 80;
  // Flood lines: a ten-digit number counting from 0, a blank, 67 characters.
  const auto floodNumber = [](long number) {
    const std::string digits = std::to_string(number);
    return std::string(10 - digits.size(), '0') + digits + " ";
  };
  const std::string lastFloodLine = floodNumber(kFloodLines - 1);
  const auto shows = [&](const std::string& start) {
    const TextLines lines = ConsoleText();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
  };
  // The answer to the second command comes after the flood.
  Type("flood(2);");
  Type("echo(\"done\");");
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("done"); }, 60000)) << ConsoleText().back();
  EXPECT_TRUE(shows(lastFloodLine));
  window_.reset();

  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(logs.Path())) {
    std::ifstream in(entry.path(), std::ios::binary);
    log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  long flood = 0;
  TextLines commands;
  TextLines afterFlood;
  forEachLineFeedLine(log, [&](std::string_view line) {
    if (line.starts_with("> ")) {
      commands.emplace_back(line);
    } else if (line.size() == 78 && line.starts_with(floodNumber(flood))) {
      ++flood;
    } else if (flood == kFloodLines) {
      afterFlood.emplace_back(line);
    }
  });
  EXPECT_EQ(flood, kFloodLines) << "a flood line is missing, twice or out of order";
  EXPECT_EQ(commands, (TextLines{"> flood(2);", "> echo(\"done\");"}));
  EXPECT_NE(std::find(afterFlood.begin(), afterFlood.end(), "done"), afterFlood.end());
}

}  // namespace
}  // namespace kestrova::testing
