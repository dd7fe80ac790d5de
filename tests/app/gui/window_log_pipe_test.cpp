// The window's session log on a file that cannot take the text as fast as
// it comes (a named pipe that nobody reads yet): the log holds the
// connection's reader, never the window, and loses no line.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/main_window.h"
#include "text/line_breaks.h"
#include "app/session_log.h"
#include "net/receive_backlog.h"
#include "support/live_window.h"
#include "tests/support/named_pipe.h"
#include "tests/support/temporary_folder.h"
#include "tools/demo_server.h"

namespace kestrova::testing {
namespace {

using TextLines = std::vector<std::string>;

// The demo server on a free port of 127.0.0.1, run by a thread of its own.
struct DemoRunning {
  demo::DemoServer server{demo::DemoServerOptions{.port = 0}};
  std::thread thread{[this] { server.Run(); }};
  ~DemoRunning() {
    server.Stop();
    thread.join();
  }
};

// The session log's file as named pipes that nobody reads yet: its writer
// cannot write a byte until Read. Today's and tomorrow's, should the day
// turn during the test.
struct HeldLogFile {
  explicit HeldLogFile(const std::filesystem::path& base)
      : today(SessionLogFileForDay(base, LocalDateText(std::chrono::system_clock::now()))),
        tomorrow(SessionLogFileForDay(base, LocalDateText(std::chrono::system_clock::now() + std::chrono::hours(24)))) {
  }
  void Read() {
    today.Read();
    tomorrow.Read();
  }
  // Once the log has ended.
  std::string Text() { return today.Text() + tomorrow.Text(); }
  testsupport::NamedPipe today;
  testsupport::NamedPipe tomorrow;
};

// The demo server's flood lines at the start of text, in order from 0,
// each once: how many there are; other lines are collected.
long ConsecutiveFloodLines(std::string_view log, TextLines& others) {
  long flood = 0;
  forEachLineFeedLine(log, [&](std::string_view line) {
    const std::string digits = std::to_string(flood);
    const std::string number = std::string(10 - digits.size(), '0') + digits + " ";
    if (line.size() == 78 && line.starts_with(number)) {
      ++flood;
    } else {
      others.emplace_back(line);
    }
  });
  return flood;
}

// A log whose file cannot take the text as fast as it comes holds the
// reading of the connection, not the window: with its file a pipe that
// nobody reads yet, the reader waits for room in the log's backlog while
// the window answers (commands typed go out); once the pipe is read the
// flood comes whole and the log holds every line.
TEST_F(LiveWindowTest, ALogThatFallsBehindHoldsTheReaderNotTheWindowAndLosesNoLine) {
  DemoRunning demo;
  testsupport::TemporaryFolder logs;
  const std::filesystem::path base = logs.Path() / "game.log";
  HeldLogFile file(base);
  ASSERT_EQ(file.today.Error(), "");
  WindowHarnessOptions options;
  options.logBacklogBound = 4 * 1024 * 1024;
  OpenWith(std::move(options));
  const std::shared_ptr<ReceiveBacklog> backlog = window_->LogBacklog();
  window_->StartLogging(base);
  PointAt(demo.server.Port());
  ClickConnect();
  ASSERT_TRUE(window_->Connection().IsConnected());
  // 100,000 lines, 8 MB: more than the bound holds.
  constexpr long kFloodLines = 8 * 1000000 / 80;
  Type("flood(8);");
  ASSERT_TRUE(QTest::qWaitFor([&] { return backlog->ReadersWaiting() == 1; }, 60000));
  Type("echo(\"typed while held\");");
  Type("echo(\"done\");");
  // Nothing is written while the pipe is not read: the reader stays held.
  EXPECT_EQ(backlog->ReadersWaiting(), 1);
  EXPECT_TRUE(backlog->Full());

  file.Read();
  const auto shows = [&](const std::string& text) {
    const TextLines lines = ConsoleText();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("done"); }, 120000)) << ConsoleText().back();
  window_.reset();
  TextLines others;
  EXPECT_EQ(ConsecutiveFloodLines(file.Text(), others), kFloodLines)
      << "a flood line is missing, twice or out of order";
  TextLines commands;
  std::copy_if(others.begin(), others.end(), std::back_inserter(commands),
               [](const std::string& line) { return line.starts_with("> "); });
  EXPECT_EQ(commands, (TextLines{"> flood(8);", "> echo(\"typed while held\");", "> echo(\"done\");"}));
  EXPECT_GE(backlog->Waits(), 1u);
  EXPECT_EQ(backlog->Held(), 0u);
}

// Disconnect, or closing the window, while the log holds the reader: both
// return (the held reader is let go at once, the close waits only for the
// log's writer), and the log holds every line the console got, in order.
TEST_F(LiveWindowTest, DisconnectAndCloseLetAReaderHeldByTheLogGoAndTheLogKeepsWhatCame) {
  for (const std::string ending : {"disconnect", "close"}) {
    SCOPED_TRACE(ending);
    DemoRunning demo;
    testsupport::TemporaryFolder logs;
    const std::filesystem::path base = logs.Path() / "game.log";
    HeldLogFile file(base);
    ASSERT_EQ(file.today.Error(), "");
    WindowHarnessOptions options;
    options.logBacklogBound = 4 * 1024 * 1024;
    OpenWith(std::move(options));
    const std::shared_ptr<ReceiveBacklog> backlog = window_->LogBacklog();
    window_->StartLogging(base);
    PointAt(demo.server.Port());
    ClickConnect();
    ASSERT_TRUE(window_->Connection().IsConnected());
    Type("flood(8);");
    ASSERT_TRUE(QTest::qWaitFor([&] { return backlog->ReadersWaiting() == 1; }, 60000));
    // The flood lines the console shows: their count is the last one's number + 1.
    long shown = 0;
    for (const std::string& line : ConsoleText()) {
      if (line.size() == 78 && line[10] == ' ') shown = std::stol(line.substr(0, 10)) + 1;
    }
    EXPECT_GT(shown, 0);
    if (ending == "disconnect") {
      ClickDisconnect();
      EXPECT_FALSE(window_->Connection().IsConnected());
      ASSERT_TRUE(QTest::qWaitFor([&] { return backlog->ReadersWaiting() == 0; }, 10000));
    }
    file.Read();
    window_.reset();
    TextLines others;
    const long logged = ConsecutiveFloodLines(file.Text(), others);
    EXPECT_GE(logged, shown);
    // The held reader read no further: far from the whole flood.
    EXPECT_LT(logged, 8 * 1000000 / 80);
    EXPECT_EQ(backlog->Held(), 0u);
  }
}

}  // namespace
}  // namespace kestrova::testing
