// kestrova-cli typed into on a pseudo-terminal (standard input, output and
// error on one terminal, as in a terminal window): line editing and history
// on the arrow keys, the history shared with the window, a password that is
// neither shown nor kept, and received text above the line being typed.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "support/cli_process.h"
#include "support/client_peer.h"
#include "tests/support/temporary_folder.h"
#include "tools/demo_server.h"

namespace kestrova {
namespace {

using namespace clitest;
using clienttest::ScriptServer;
using clienttest::ServerSide;
using namespace std::chrono_literals;

constexpr const char* kUp = "\x1b[A";
constexpr const char* kLeft = "\x1b[D";
constexpr const char* kEndOfInput = "\x04";

class TerminalTest : public testing::Test {
 protected:
  void TearDown() override {
    if (server_) {
      server_->Stop();
      thread_.join();
    }
  }
  void StartDemo(std::string password = {}) {
    server_ = std::make_unique<demo::DemoServer>(demo::DemoServerOptions{.port = 0, .password = std::move(password)});
    thread_ = std::thread([this] { server_->Run(); });
  }
  // The program on a terminal of its own, its settings (and so its history
  // file) in the test's folder.
  std::unique_ptr<CliProcess> StartCli(int port, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments{"--settings", (folder_.Path() / "kestrova.ini").string(), "--port",
                                       std::to_string(port)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return std::make_unique<CliProcess>(std::move(arguments), CliProcess::Output::console);
  }
  static int Count(const std::string& text, const std::string& what) {
    int found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
    return found;
  }

  testsupport::TemporaryFolder folder_;
  std::unique_ptr<demo::DemoServer> server_;
  std::thread thread_;
};

TEST_F(TerminalTest, ArrowKeysEditTheLineAndWalkTheHistorySharedWithTheWindow) {
  folder_.Write("kestrova.history", "echo(\"yesterday\");\n");
  StartDemo();
  auto cli = StartCli(server_->Port());
  ASSERT_NE(cli->ReadOutputUntil("Terminal type: dumb").find("Terminal type: dumb"), std::string::npos);

  cli->Write(kUp);
  cli->Write("\r");
  // The command is echoed as typed (yesterday");), its answer is a line.
  std::string output = cli->ReadOutputUntil("yesterday\r\n");
  ASSERT_NE(output.find("yesterday\r\n"), std::string::npos) << output;

  // Left three times goes back before the closing quote: "mon" becomes "monday".
  cli->Write("echo(\"mon\");");
  cli->Write(std::string(kLeft) + kLeft + kLeft + "day\r");
  output = cli->ReadOutputUntil("monday\r\n");
  ASSERT_NE(output.find("monday\r\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("^[["), std::string::npos) << "an arrow key was printed: " << output;

  cli->Write(kEndOfInput);
  const CliResult result = cli->Wait();
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(folder_.Read("kestrova.history"), "echo(\"yesterday\");\necho(\"yesterday\");\necho(\"monday\");\n");
}

TEST_F(TerminalTest, APasswordIsNeitherShownNorKept) {
  StartDemo("hunter2");
  auto cli = StartCli(server_->Port(), {"--log", (folder_.Path() / "game.log").string()});
  ASSERT_NE(cli->ReadOutputUntil("Password: ").find("Password: "), std::string::npos);
  cli->Write("hunter2\r");
  std::string output = cli->ReadOutputUntil("Password accepted.");
  ASSERT_NE(output.find("Password accepted."), std::string::npos) << output;
  cli->Write("echo(\"inside\");\r");
  output = cli->ReadOutputUntil("inside\r\n");
  ASSERT_NE(output.find("inside\r\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("hunter2"), std::string::npos) << output;
  // Up offers the command; the password is not there to be offered.
  cli->Write(kUp);
  cli->Write(kUp);
  cli->Write("\r");
  for (int turn = 0; turn < 100 && Count(output, "inside\r\n") < 2; ++turn) {
    output = cli->ReadOutputUntil("\x01", std::chrono::milliseconds(50));
  }
  EXPECT_EQ(Count(output, "inside\r\n"), 2) << output;

  cli->Write(kEndOfInput);
  const CliResult result = cli->Wait();
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_EQ(result.output.find("hunter2"), std::string::npos) << result.output;
  EXPECT_EQ(folder_.Read("kestrova.history"), "********\necho(\"inside\");\necho(\"inside\");\n");
  // The session log masks the answer too.
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
    if (entry.path().filename().string().starts_with("game-")) log += folder_.Read(entry.path().filename().string());
  }
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
  EXPECT_EQ(Count(log, "> ********\n"), 1) << log;
  EXPECT_EQ(Count(log, "> echo(\"inside\");\n"), 2) << log;
}

TEST_F(TerminalTest, ReceivedTextGoesAboveTheLineBeingTyped) {
  // The server speaks on its own a little after the first command.
  ScriptServer server([](ServerSide& side) {
    // Printed once the program reads what is typed with its editor.
    side.Send("ready\r\n");
    side.ReceiveThrough("go\r\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    side.Send("tick\r\n");
    side.ReceiveThrough("half typed\r\r\n");
    side.Send("bye\r\n");
    side.Close();
  });
  auto cli = StartCli(server.Port());
  ASSERT_NE(cli->ReadOutputUntil("ready").find("ready"), std::string::npos);
  cli->Write("go\r");
  cli->Write("half typed");
  std::string output = cli->ReadOutputUntil("tick");
  const std::size_t tick = output.find("tick\r\n");
  ASSERT_NE(tick, std::string::npos) << output;
  // The line being typed is taken off its row first and shown again below.
  for (int turn = 0; turn < 100 && output.find("half typed", tick) == std::string::npos; ++turn) {
    output = cli->ReadOutputUntil("\x01", std::chrono::milliseconds(20));
  }
  EXPECT_EQ(output.rfind("\r\x1b[K", tick), tick - 4) << output;
  EXPECT_NE(output.find("half typed", tick), std::string::npos) << output;
  cli->Write("\r");
  const CliResult result = cli->Wait();
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  EXPECT_NE(result.output.find("bye"), std::string::npos) << result.output;
}

// A line too long to keep is written in pieces as it comes, each ending
// inside a row; the line being typed goes on the row below, so that taking it
// off the screen again erases nothing of the server's text.
TEST_F(TerminalTest, TheLineBeingTypedErasesNoPieceOfALongLine) {
  // The start of the line, which the editor shows as its prompt until a
  // piece is written, is told apart from the rest.
  const std::string longLine = std::string(5000, 'p') + std::string(600'000, 'x');
  std::atomic<bool> pieceSeen{false};
  ScriptServer server([&](ServerSide& side) {
    side.Send("ready\r\n");
    side.ReceiveThrough("go\r\r\n");
    side.Send(longLine);
    // More of the line once a piece is on the screen: the editor is taken
    // off the row below the piece.
    for (int turn = 0; turn < 1000 && !pieceSeen; ++turn) std::this_thread::sleep_for(10ms);
    side.Send("more");
    side.Send("END\r\n");
    side.Close();
  });
  auto cli = StartCli(server.Port());
  ASSERT_NE(cli->ReadOutputUntil("ready").find("ready"), std::string::npos);
  cli->Write("go\r");
  ASSERT_NE(cli->ReadOutputUntil(std::string(200'000, 'x')).find(std::string(200'000, 'x')), std::string::npos);
  pieceSeen = true;
  const CliResult result = cli->Wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(Count(result.output, "x"), 600'000) << "the line was not written whole";
  EXPECT_EQ(Count(result.output, "moreEND"), 1);
  const std::string erase = "\r\x1b[K";
  int erased = 0;
  for (std::size_t at = result.output.find(erase); at != std::string::npos; at = result.output.find(erase, at + 1)) {
    const std::size_t rowStart = result.output.rfind('\n', at);
    const std::string row = result.output.substr(rowStart + 1, at - rowStart - 1);
    ASSERT_EQ(row.find('x'), std::string::npos) << "a row the editor erased held the end of a piece";
    ++erased;
  }
  EXPECT_GT(erased, 2);
}

}  // namespace
}  // namespace kestrova
