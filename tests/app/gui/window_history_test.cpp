// The window's kept command history: across two starts, the save while
// commands come in, a failed save, and a password typed at the demo server's
// prompt kept as a mask.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>
#include <memory>
#include <thread>

#include "support/live_window.h"
#include "support/window_fixture.h"
#include "tests/support/temporary_folder.h"
#include "tools/demo_server.h"

namespace kestrova::testing {
namespace {

using TextLines = std::vector<std::string>;

// Converts to std::string so each expectation compares against a plain literal and prints readable
// text on failure.
std::string Text(const QString& text) { return text.toStdString(); }

// Waits longer than the save interval.
bool WaitSaved(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

// Adds typing into the command field Edit1 and reading the kept history file from the harness's
// temporary folder.
class HistoryWindowTest : public WindowTest {
 protected:
  // Types the command, then presses Return to send it; whether the command is kept depends on
  // connection_->connected at that moment.
  void Enter(const char* command) {
    auto* field = Control<QLineEdit>("Edit1");
    QTest::keyClicks(field, command);
    QTest::keyClick(field, Qt::Key_Return);
  }
  std::string HistoryFileText() const { return harness_.folder.Read("kestrova.history"); }
};

TEST_F(HistoryWindowTest, CommandsOfTheLastRunAreWalkedWithUp) {
  Open();
  connection_->connected = true;
  Enter("listplayers();");
  Enter("fun();");
  // Destroying the window writes the history file, so the file is read right after without
  // waiting.
  window_.reset();
  EXPECT_EQ(HistoryFileText(), "listplayers();\nfun();\n");

  // A second window loads the file into the history pane RichEdit2 and the line count into Label2.
  Open();
  EXPECT_EQ(Text(Control<QPlainTextEdit>("RichEdit2")->toPlainText()), "listplayers();\nfun();\n");
  EXPECT_EQ(Text(Control<QLabel>("Label2")->text()), "Command History     Lines: 2");
  auto* field = Control<QLineEdit>("Edit1");
  // Up walks from newest to oldest: the first press gives fun();, the second gives listplayers();.
  QTest::keyClick(field, Qt::Key_Up);
  EXPECT_EQ(Text(field->text()), "fun();");
  QTest::keyClick(field, Qt::Key_Up);
  EXPECT_EQ(Text(field->text()), "listplayers();");

  // Today's commands join yesterday's; a command not sent is not kept.
  field->clear();
  // base(); is sent while connected and kept; lost(); is entered while disconnected and must not
  // reach the file.
  connection_->connected = true;
  Enter("base();");
  connection_->connected = false;
  Enter("lost();");
  window_.reset();
  EXPECT_EQ(HistoryFileText(), "listplayers();\nfun();\nbase();\n");
}

TEST_F(HistoryWindowTest, NoFileStartsEmptyAndADamagedOneLoadsWhatItHolds) {
  Open();
  EXPECT_EQ(Text(Control<QLabel>("Label2")->text()), "Command History");
  EXPECT_EQ(window_->Commands().historyCursor(), 1);
  window_.reset();
  // A window closed with no commands writes no history file at all.
  EXPECT_FALSE(std::filesystem::exists(harness_.folder.Path() / "kestrova.history"));

  // The explicit length of 19 keeps the two leading NUL bytes, which a C string would stop at: 2
  // NULs, 2 high bytes, " garbage" (8), CRLF (2) and "ok();" (5).
  harness_.folder.Write("kestrova.history", std::string("\0\0\xff\xfe garbage\r\nok();", 19));
  Open();
  // The NULs are dropped, the high bytes load as U+00FF and U+00FE, CRLF becomes one line break,
  // and the unterminated last line gains one.
  EXPECT_EQ(Control<QPlainTextEdit>("RichEdit2")->toPlainText(), QStringLiteral("\u00ff\u00fe garbage\nok();\n"));
  EXPECT_EQ(Text(Control<QLabel>("Label2")->text()), "Command History     Lines: 2");
}

TEST_F(HistoryWindowTest, SavedWhileCommandsComeInAndAFailureIsReportedOnce) {
  Open();
  connection_->connected = true;
  Enter("first();");
  EXPECT_TRUE(WaitSaved([&] { return HistoryFileText() == "first();\n"; }));

  // A folder in the file's place: every save fails.
  std::filesystem::remove(harness_.folder.Path() / "kestrova.history");
  // The file is removed first, because create_directory does not replace an existing file.
  std::filesystem::create_directory(harness_.folder.Path() / "kestrova.history");
  const std::string failure =
      "Cannot save the command history to " + (harness_.folder.Path() / "kestrova.history").string() + ".";
  // Counts console lines equal to the exact failure message.
  const auto failures = [&] {
    const TextLines text = ConsoleText();
    return std::count(text.begin(), text.end(), failure);
  };
  Enter("second();");
  EXPECT_TRUE(WaitSaved([&] { return failures() == 1; }));
  Enter("third();");
  // Waits one save interval plus 500 ms, so a further save after third(); has had its chance to
  // fail; a count still at 1 shows the failure is reported once.
  QTest::qWait(std::chrono::duration_cast<std::chrono::milliseconds>(kKeptHistorySaveInterval).count() + 500);
  EXPECT_EQ(failures(), 1);
  EXPECT_TRUE(window_->History().Unsaved());
}

// The demo server asks for a password before it takes commands; the answer
// stays in the history pane (as every command does) but is kept as a mask.
class PasswordWindowTest : public LiveWindowTest {
 protected:
  void SetUp() override {
    server_ = std::make_unique<demo::DemoServer>(demo::DemoServerOptions{.port = 0, .password = "hunter2"});
    thread_ = std::thread([this] { server_->Run(); });
  }
  // Closes the window before stopping the server, then joins the thread that ran Run.
  void TearDown() override {
    window_.reset();
    server_->Stop();
    thread_.join();
  }
  // Polls for up to 10 s for a console line equal to the given text.
  bool ConsoleShows(const std::string& line) {
    return QTest::qWaitFor(
        [&] {
          const TextLines text = ConsoleText();
          return std::find(text.begin(), text.end(), line) != text.end();
        },
        10000);
  }

  std::unique_ptr<demo::DemoServer> server_;
  std::thread thread_;
};

TEST_F(PasswordWindowTest, AnswerToThePromptIsKeptMasked) {
  testsupport::TemporaryFolder logs;
  Open();
  window_->StartLogging(logs.Path() / "game.log");
  PointAt(server_->Port());
  ClickConnect();
  ASSERT_TRUE(ConsoleShows("Password: "));
  EXPECT_TRUE(window_->Prompt().NextLineIsSecret());
  Type("guess");
  ASSERT_TRUE(ConsoleShows("Wrong password."));
  Type("hunter2");
  ASSERT_TRUE(ConsoleShows("Password accepted."));
  EXPECT_FALSE(window_->Prompt().NextLineIsSecret());
  Type("listplayers();");
  ASSERT_TRUE(ConsoleShows("Players online: 3 of 16"));
  EXPECT_EQ(Text(Control<QPlainTextEdit>("RichEdit2")->toPlainText()), "guess\nhunter2\nlistplayers();\n");
  window_.reset();
  // Both answers become the same eight asterisks, although "guess" has 5 characters and "hunter2"
  // has 7.
  EXPECT_EQ(harness_.folder.Read("kestrova.history"), "********\n********\nlistplayers();\n");
  // The session log masks the answers the same way.
  std::string log;
  // Reads every file in the log folder, so the check covers whatever files logging created there.
  for (const auto& entry : std::filesystem::directory_iterator(logs.Path()))
    log += logs.Read(entry.path().filename().string());
  EXPECT_EQ(log.find("guess"), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
  std::size_t masked = 0;
  // Each search resumes one byte after the previous hit; exactly two masked answer lines are
  // expected.
  for (std::size_t at = log.find("> ********\n"); at != std::string::npos; at = log.find("> ********\n", at + 1))
    ++masked;
  EXPECT_EQ(masked, 2u) << log;
  EXPECT_NE(log.find("> listplayers();\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace kestrova::testing
