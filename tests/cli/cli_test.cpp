// Tests of the kestrova-cli program: one-shot commands, interactive mode over pipes, exit statuses, the settings file
// and escaping on a terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/session_log.h"
#include "cli/cli_session.h"
#include "support/cli_process.h"
#include "support/client_peer.h"
#include "support/running_demo_server.h"
#include "tests/support/named_pipe.h"
#include "tests/support/temporary_folder.h"
#include "text/line_breaks.h"
#include "tools/demo_server.h"

namespace kestrova {
namespace {

using namespace clitest;
using clienttest::Captured;
using clienttest::RefusedPort;
using clienttest::ScriptServer;
using clienttest::ServerSide;

namespace fs = std::filesystem;

using testsupport::TemporaryFolder;

class CliTest : public testing::Test {
 protected:
  // Arguments that keep the run off the user's settings file.
  std::vector<std::string> Arguments(std::vector<std::string> more) const {
    std::vector<std::string> arguments = {"--settings", (folder_.Path() / "none.ini").string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }

  TemporaryFolder folder_;
};

TEST_F(CliTest, ExecSendsTheCommandsPrintsTheAnswersAndExitsZero) {
  RunningDemoServer demo;
  const CliResult result =
      RunCliProgram(Arguments({"--port", demo.Port(), "--exec", "listplayers();", "--exec", "echo(\"done\");"}));
  EXPECT_EQ(result.exitStatus, 0) << result.error;
  EXPECT_NE(result.output.find("\nPlayers online: 3 of 16\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("\ndone\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Terminal type: dumb\n"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find('\xff'), std::string::npos) << "negotiation bytes reached the output";
  EXPECT_EQ(result.output.find('\r'), std::string::npos);
  EXPECT_EQ(result.error, "") << "one-shot runs print no status lines";
}

TEST_F(CliTest, CommandsGoOutAsTheCommandFieldSendsThem) {
  Captured wire;
  ScriptServer server([&](ServerSide& side) {
    wire.Append(side.ReceiveThrough("second\r\r\n"));
    side.Send("ok\r\n");
    side.Close();
  });
  for (const bool interactive : {false, true}) {
    const std::string port = std::to_string(server.Port());
    const CliResult result = interactive
                                 ? RunCliProgram(Arguments({"--port", port}), "first\nsecond\n")
                                 : RunCliProgram(Arguments({"--port", port, "--exec", "first", "--exec", "second"}));
    EXPECT_EQ(result.exitStatus, 0) << result.error;
    EXPECT_EQ(result.output, "ok\n");
    ASSERT_TRUE(server.WaitScripts(interactive ? 2 : 1));
    EXPECT_EQ(wire.Get(), interactive ? "first\r\r\nsecond\r\r\nfirst\r\r\nsecond\r\r\n" : "first\r\r\nsecond\r\r\n");
  }
}

TEST_F(CliTest, RefusedPortExitsTwoWithServerNotResponding) {
  const CliResult result = RunCliProgram(Arguments({"--port", std::to_string(RefusedPort()), "--exec", "x();"}));
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.error.find("server not responding"), std::string::npos) << result.error;
  EXPECT_EQ(result.output, "");
}

TEST_F(CliTest, BadOptionsExitOneWithAMessage) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--bogus"}, {"--port", "x"}, {"stray"}, {"--socks-version", "5"}}) {
    const CliResult result = RunCliProgram(arguments);
    EXPECT_EQ(result.exitStatus, 1) << arguments[0];
    EXPECT_NE(result.error.find("kestrova-cli: "), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("--help"), std::string::npos) << result.error;
    EXPECT_EQ(result.output, "");
  }
}

TEST_F(CliTest, HelpExitsZero) {
  const CliResult result = RunCliProgram({"--help"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.output.find("Usage: kestrova-cli"), std::string::npos);
}

TEST_F(CliTest, InteractiveModeOverPipesSendsEachLineAsItComes) {
  RunningDemoServer demo;
  CliProcess process(Arguments({"--port", demo.Port()}));
  process.Write("echo(\"one\");\n");
  EXPECT_NE(process.ReadOutputUntil("\none\n").find("\none\n"), std::string::npos);
  process.Write("echo(\"two\");\n");
  EXPECT_NE(process.ReadOutputUntil("\ntwo\n").find("\ntwo\n"), std::string::npos);
  process.CloseInput();
  const CliResult result = process.Wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.error.find("Connecting to 127.0.0.1.\nConnected.\n"), std::string::npos) << result.error;
}

TEST_F(CliTest, ServerClosingTheConnectionEndsInteractiveModeWithZero) {
  RunningDemoServer demo;
  CliProcess process(Arguments({"--port", demo.Port()}));
  // Standard input stays open: only the server's close can end the run.
  process.Write("quit();\n");
  const CliResult result = process.Wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.error.find("Not connected.\n"), std::string::npos) << result.error;
}

// --reconnect: the server is stopped and started again on the same port;
// the program announces the attempt, connects again and takes commands.
TEST_F(CliTest, ReconnectConnectsAgainWhenTheServerIsBack) {
  // Stopped however the test ends, so that a failed step cannot leave a
  // running thread behind.
  struct Serving {
    std::unique_ptr<demo::DemoServer> server;
    std::thread thread;
    explicit Serving(std::uint16_t port)
        : server(std::make_unique<demo::DemoServer>(demo::DemoServerOptions{.port = port})),
          thread([this] { server->Run(); }) {}
    ~Serving() {
      server->Stop();
      thread.join();
    }
  };
  auto serving = std::make_unique<Serving>(0);
  const std::uint16_t port = serving->server->Port();
  CliProcess process(Arguments({"--port", std::to_string(port), "--reconnect"}));
  ASSERT_NE(process.ReadOutputUntil("Type help();").find("Type help();"), std::string::npos);
  serving.reset();  // closes the listening socket
  const std::string announced = "Reconnecting to 127.0.0.1:" + std::to_string(port) + " in 2 s.\n";
  ASSERT_NE(process.ReadErrorUntil(announced).find(announced), std::string::npos);

  serving = std::make_unique<Serving>(port);
  // The attempt that finds the server is one line, not its status lines.
  const std::string connectedAgain = announced + "Reconnected to 127.0.0.1:" + std::to_string(port) + ".\n";
  ASSERT_NE(process.ReadErrorUntil(connectedAgain).find(connectedAgain), std::string::npos);
  process.Write("listplayers();\n");
  EXPECT_NE(process.ReadOutputUntil("Players online").find("Players online: 3 of 16"), std::string::npos);
  process.CloseInput();
  const CliResult result = process.Wait();
  EXPECT_EQ(result.exitStatus, 0) << result.error;
  EXPECT_EQ(result.error.find("in 4 s."), std::string::npos) << "the first attempt found the server";
}

// A server that takes each connection and closes it at once: the waits keep
// growing (a connection that does not last does not start them over), and
// each attempt is one line on standard error.
TEST_F(CliTest, ReconnectTriesAServerThatAcceptsAndClosesLessAndLessOften) {
  auto server = std::make_unique<ScriptServer>([](ServerSide& side) {
    side.Send("Server full.\r\n");
    side.Close();
  });
  const int port = server->Port();
  const std::string name = "127.0.0.1:" + std::to_string(port);
  CliProcess process(Arguments({"--port", std::to_string(port), "--reconnect"}));
  const std::string twoAttempts =
      "Connecting to 127.0.0.1.\nConnected.\nDisconnecting from 127.0.0.1.\nNot connected.\n"
      "Reconnecting to " +
      name +
      " in 2 s.\n"
      "Reconnected to " +
      name +
      ".\n"
      "Reconnecting to " +
      name + " in 4 s.\n";
  EXPECT_EQ(process.ReadErrorUntil(twoAttempts, 30s), twoAttempts);
  // The server is gone: the attempt that finds no one is one line too.
  server.reset();
  const std::string refused = "Connection refused. Next attempt in 8 s.\n";
  EXPECT_EQ(process.ReadErrorUntil(refused, 30s), twoAttempts + refused);
  process.CloseInput();
  const CliResult result = process.Wait();
  EXPECT_EQ(result.exitStatus, 0) << result.error;
  EXPECT_EQ(result.output, "Server full.\nServer full.\n");
}

// A line piped in answer to a password prompt while the connection is
// down is refused without showing it.
TEST_F(CliTest, AnAnswerToAPasswordPromptThatCannotBeSentIsNotShown) {
  auto server = std::make_unique<ScriptServer>([](ServerSide& side) {
    side.Send("Password: ");
    side.Close();
  });
  const int port = server->Port();
  CliProcess process(Arguments({"--port", std::to_string(port), "--reconnect"}));
  ASSERT_NE(process.ReadErrorUntil("Reconnecting to").find("Reconnecting to"), std::string::npos);
  // No server any more: every attempt fails and the answer stays unsent.
  server.reset();
  process.Write("hunter2\n");
  const std::string refused = "not connected; not sent: ********\n";
  const std::string error = process.ReadErrorUntil(refused, 30s);
  EXPECT_NE(error.find(refused), std::string::npos) << error;
  process.CloseInput();
  const CliResult result = process.Wait();
  EXPECT_EQ(result.error.find("hunter2"), std::string::npos) << result.error;
}

// No server was asked: the name is what failed.
TEST_F(CliTest, AHostNameThatIsNotFoundIsSaidSoWithTheName) {
  // A name the resolver refuses without asking any server (an empty label).
  const CliResult result = RunCliProgram(Arguments({"--host", "game..invalid", "--exec", "x();"}));
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.error, "kestrova-cli: Host name \"game..invalid\" could not be found.\n");
  EXPECT_EQ(result.output, "");
}

TEST_F(CliTest, AnOpenLineIsPrintedWhenTheServerGoesQuietAndNotAgain) {
  ScriptServer server([](ServerSide& side) {
    side.Send("prompt> ");
    side.ReceiveThrough("go");
    side.Send("done\r\n");
    side.Close();
  });
  CliProcess process(Arguments({"--port", std::to_string(server.Port()), "--quiet"}));
  EXPECT_EQ(process.ReadOutputUntil("prompt> "), "prompt> ");
  process.Write("go\n");
  const CliResult result = process.Wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "prompt> done\n");
}

TEST_F(CliTest, ExecWaitsForTheServerToBeQuiet) {
  ScriptServer server([](ServerSide& side) {
    side.Send("first\r\n");
    std::this_thread::sleep_for(300ms);
    side.Send("second\r\n");
    side.WaitForClientClose();
  });
  const CliResult result =
      RunCliProgram(Arguments({"--port", std::to_string(server.Port()), "--exec", "x", "--wait", "1500"}));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "first\nsecond\n");
}

// How many flood lines (they begin with a ten-digit number counting up
// from 0) output holds in order from the first; -1 when one is missing or
// comes twice.
long FloodLinesInOrder(const std::string& output) {
  const std::regex floodLine("^([0-9]{10}) ");
  long count = 0;
  bool inOrder = true;
  forEachLineFeedLine(output, [&](std::string_view line) {
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(line.begin(), line.end(), match, floodLine)) return;
    if (std::stol(match[1]) != count) inOrder = false;
    ++count;
  });
  return inOrder ? count : -1;
}

// A reader of the output that falls behind holds the run up; it does not
// end it: the quiet time that ends a run is time without data from the
// server while the output keeps up, with --exec and after standard input
// ended alike. The server keeps the connection open after its flood.
TEST_F(CliTest, ASlowReaderOfTheOutputGetsEveryLineBeforeTheQuietTimeEnds) {
  RunningDemoServer demo;
  const std::string wait = "2000";
  CliProcess exec(Arguments({"--port", demo.Port(), "--wait", wait, "--exec", "flood(4);"}));
  CliProcess piped(Arguments({"--port", demo.Port(), "--wait", wait}));
  piped.Write("flood(4);\n");
  piped.CloseInput();
  for (CliProcess* process : {&exec, &piped}) {
    ASSERT_NE(process->ReadOutputUntil("0000000000 ").find("0000000000 "), std::string::npos);
  }
  // Neither output is read for longer than the quiet time: both programs
  // wait in a write meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  for (CliProcess* process : {&exec, &piped}) {
    const CliResult result = process->Wait(60s);
    EXPECT_EQ(result.exitStatus, 0) << result.error;
    EXPECT_EQ(FloodLinesInOrder(result.output), 4 * 1000000 / 80) << (process == &exec ? "--exec" : "piped");
  }
}

TEST_F(CliTest, ExecEndsWhenTheServerClosesAfterAFloodWithEveryLineOnce) {
  RunningDemoServer demo(5);
  // A wait far beyond the test's patience: only the server's close ends the run in time.
  const CliResult result = RunCliProgram(Arguments({"--port", demo.Port(), "--exec", "x", "--wait", "600000"}));
  ASSERT_EQ(result.exitStatus, 0) << result.error;
  // Flood lines begin with a ten-digit number counting up from 0.
  const std::regex floodLine("^([0-9]{10}) ");
  long expected = 0;
  std::size_t start = 0;
  for (std::size_t end = result.output.find('\n'); end != std::string::npos; end = result.output.find('\n', start)) {
    const std::string line = result.output.substr(start, end - start);
    std::smatch match;
    if (std::regex_search(line, match, floodLine)) {
      ASSERT_EQ(std::stol(match[1]), expected) << "a flood line was lost or printed twice";
      ++expected;
    }
    start = end + 1;
  }
  EXPECT_EQ(expected * 80, 5 * 1000000);
}

// The text of every session log file in folder, oldest day first.
std::string SessionLogText(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".log") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::string text;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

TEST_F(CliTest, TheSessionLogHoldsTheCommandAndEveryFloodLineInOrder) {
  RunningDemoServer demo(5);
  const fs::path logs = folder_.Path() / "logs";
  fs::create_directory(logs);
  const CliResult result = RunCliProgram(
      Arguments({"--port", demo.Port(), "--exec", "x", "--wait", "600000", "--log", (logs / "game.log").string()}));
  ASSERT_EQ(result.exitStatus, 0) << result.error;
  const std::string log = SessionLogText(logs);
  // The log is what was printed, line for line (the last, open line ended
  // too: nothing is lost at the end), with the command sent among it.
  std::string received;
  int commands = 0;
  forEachLineFeedLine(log, [&](std::string_view line) {
    if (line == "> x") {
      ++commands;
    } else {
      received.append(line).push_back('\n');
    }
  });
  EXPECT_EQ(commands, 1);
  std::string printed = result.output;
  if (!printed.empty() && printed.back() != '\n') printed.push_back('\n');
  EXPECT_EQ(received.size(), printed.size());
  EXPECT_TRUE(received == printed) << "the log differs from the output";
  EXPECT_GE(std::count(received.begin(), received.end(), '\n'), 5 * 1000000 / 80);
}

// The demo server's flood lines in text, in order from 0, each once: how
// many there are before the first one missing (other lines are skipped).
long ConsecutiveFloodLines(std::string_view text) {
  long flood = 0;
  forEachLineFeedLine(text, [&](std::string_view line) {
    const std::string digits = std::to_string(flood);
    if (line.size() == 78 && line.starts_with(std::string(10 - digits.size(), '0') + digits + " ")) ++flood;
  });
  return flood;
}

// A log that falls behind holds the reading of the connection: the time
// the reader is held is no quiet time that would end the run, and no line
// is lost, in the output or in the log. The log's file is a pipe that is
// not read until two quiet times and more after the flood began: the log
// fills its backlog meanwhile and holds the reader. The output goes to a
// file, so that only the log falls behind.
TEST_F(CliTest, ALogThatFallsBehindHoldsTheReadingAndTheRunLosesNoLine) {
  // Five times the log's backlog bound: the log alone could never hold it.
  constexpr long kMegabytes = 5 * SessionLog::kBacklogBound / 1000000;
  RunningDemoServer demo(kMegabytes);
  const fs::path base = folder_.Path() / "game.log";
  const auto now = std::chrono::system_clock::now();
  testsupport::NamedPipe today(SessionLogFileForDay(base, LocalDateText(now)));
  testsupport::NamedPipe tomorrow(SessionLogFileForDay(base, LocalDateText(now + std::chrono::hours(24))));
  ASSERT_EQ(today.Error(), "");
  const fs::path output = folder_.Path() / "output.txt";
  std::string command = "exec '" + CliProgram() + "'";
  for (const std::string& argument :
       Arguments({"--port", demo.Port(), "--exec", "x", "--wait", "3000", "--log", base.string()})) {
    command += " '" + argument + "'";
  }
  CliProcess cli({"-c", command + " > '" + output.string() + "'"}, CliProcess::Output::pipe, {}, "/bin/sh");
  const auto floodBegun = [&] {
    std::ifstream in(output, std::ios::binary);
    std::string start(64 * 1024, '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    return start.find("\n0000000000 ") != std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!floodBegun() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(floodBegun());
  std::this_thread::sleep_for(8s);
  today.Read();
  tomorrow.Read();
  const CliResult result = cli.Wait(90s);
  EXPECT_EQ(result.exitStatus, 0) << result.error;
  std::ifstream in(output, std::ios::binary);
  const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(ConsecutiveFloodLines(printed), kMegabytes * 1000000 / 80);
  const std::string log = today.Text() + tomorrow.Text();
  EXPECT_EQ(ConsecutiveFloodLines(log), kMegabytes * 1000000 / 80);
  EXPECT_EQ(result.error, "");
}

TEST_F(CliTest, AFullDiskEndsTheSessionLogWithOneMessageAndTheRunGoesOn) {
  RunningDemoServer demo;
  const fs::path logs = folder_.Path() / "logs";
  fs::create_directory(logs);
  // Today's and tomorrow's file (the run may pass midnight) are /dev/full.
  const auto now = std::chrono::system_clock::now();
  for (const auto day : {now, now + std::chrono::hours(24)}) {
    fs::create_symlink("/dev/full", SessionLogFileForDay(logs / "game.log", LocalDateText(day)));
  }
  const CliResult result = RunCliProgram(Arguments({"--port", demo.Port(), "--exec", "listplayers();", "--exec",
                                                    "echo(\"done\");", "--log", (logs / "game.log").string()}));
  EXPECT_EQ(result.exitStatus, 0) << result.error;
  EXPECT_NE(result.output.find("\ndone\n"), std::string::npos) << "the console went on";
  const std::string message = "kestrova-cli: Session log: cannot write ";
  const std::size_t at = result.error.find(message);
  ASSERT_NE(at, std::string::npos) << result.error;
  EXPECT_NE(result.error.find("No space left on device. Logging has stopped."), std::string::npos) << result.error;
  EXPECT_EQ(result.error.find(message, at + 1), std::string::npos) << "told once: " << result.error;
}

TEST_F(CliTest, Utf8ModeDecodesTheServersTextAndShowsBadBytesAsTheReplacementCharacter) {
  RunningDemoServer demo;
  // The demo server echoes the bytes it was sent: a player name in UTF-8
  // and a byte that begins no UTF-8 sequence.
  const std::string command = "echo(\"J\xC3\xB6rg \xD0\x98\xD0\xB3 \xFE.\");";
  const CliResult latin1 = RunCliProgram(Arguments({"--port", demo.Port(), "--exec", command}));
  ASSERT_EQ(latin1.exitStatus, 0) << latin1.error;
  EXPECT_NE(latin1.output.find("\nJ\xC3\xB6rg \xD0\x98\xD0\xB3 \xFE.\n"), std::string::npos)
      << "by default the bytes go out as received";
  const CliResult utf8 = RunCliProgram(Arguments({"--port", demo.Port(), "--exec", command, "--encoding", "utf-8"}));
  ASSERT_EQ(utf8.exitStatus, 0) << utf8.error;
  EXPECT_NE(utf8.output.find("\nJ\xC3\xB6rg \xD0\x98\xD0\xB3 \xEF\xBF\xBD.\n"), std::string::npos) << utf8.output;

  // The settings file's Encoding gives the default; the option overrides it.
  const std::string settings = (folder_.Path() / "utf8.ini").string();
  std::ofstream(settings) << "[Kestrova]\r\nEncoding=UTF-8\r\n";
  const CliResult fromFile = RunCliProgram({"--settings", settings, "--port", demo.Port(), "--exec", command});
  EXPECT_NE(fromFile.output.find("\xEF\xBF\xBD.\n"), std::string::npos) << fromFile.output;
  const CliResult overridden =
      RunCliProgram({"--settings", settings, "--port", demo.Port(), "--exec", command, "--encoding=latin-1"});
  EXPECT_NE(overridden.output.find(" \xFE.\n"), std::string::npos) << overridden.output;
}

TEST_F(CliTest, OutputThatCannotBeWrittenEndsTheRunWithOne) {
  RunningDemoServer demo(1);
  std::string command = "exec '" + CliProgram() + "'";
  for (const std::string& argument : Arguments({"--port", demo.Port(), "--quiet", "--wait", "600000"})) {
    command += " '" + argument + "'";
  }
  // /dev/full refuses every write with "No space left on device".
  CliProcess process({"-c", command + " > /dev/full"}, CliProcess::Output::pipe, {}, "/bin/sh");
  process.CloseInput();
  const CliResult result = process.Wait();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.error.find("kestrova-cli: cannot write the output: "), std::string::npos) << result.error;
}

TEST_F(CliTest, AResetIsReportedAndExitsOne) {
  ScriptServer server([](ServerSide& side) {
    side.Send("partial");
    side.ReceiveThrough("x");
    side.Reset();
  });
  const CliResult result =
      RunCliProgram(Arguments({"--port", std::to_string(server.Port()), "--exec", "x", "--wait", "600000"}));
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.error.find("Socket Error # 10054"), std::string::npos) << result.error;
  EXPECT_EQ(result.output, "partial");
}

TEST_F(CliTest, ControlCharactersAreEscapedOnATerminalAndPassedThroughOnAPipe) {
  ScriptServer server([](ServerSide& side) {
    side.Send("\x1b[31mred\x1b[0m\a\tend\r\nplain\r\n");
    side.Close();
  });
  for (const auto output : {CliProcess::Output::terminal, CliProcess::Output::pipe}) {
    CliProcess process(Arguments({"--port", std::to_string(server.Port()), "--quiet"}), output);
    const CliResult result = process.Wait();
    EXPECT_EQ(result.exitStatus, 0) << result.error;
    if (output == CliProcess::Output::terminal) {
      EXPECT_EQ(result.output, "^[[31mred^[[0m^G\tend\nplain\n");
    } else {
      EXPECT_EQ(result.output, "\x1b[31mred\x1b[0m\a\tend\nplain\n");
    }
  }
}

// A console that ends every line with LF or CR and two NUL bytes: the NULs
// carry nothing and must not show as the start of the next line.
TEST_F(CliTest, NulBytesFromTheServerAreNotPrinted) {
  ScriptServer server([](ServerSide& side) {
    side.Send(std::string("one\n\0\0two\r\0\0three\r\n", 19));
    side.Close();
  });
  for (const auto output : {CliProcess::Output::terminal, CliProcess::Output::pipe}) {
    CliProcess process(Arguments({"--port", std::to_string(server.Port()), "--quiet"}), output);
    const CliResult result = process.Wait();
    EXPECT_EQ(result.exitStatus, 0) << result.error;
    EXPECT_EQ(result.output, "one\ntwo\nthree\n") << (output == CliProcess::Output::terminal ? "terminal" : "pipe");
  }
}

// The window wraps lines at 4096 characters for its pane; a script reading
// the terminal client's output gets every line whole.
TEST_F(CliTest, LongLinesArePrintedWhole) {
  const std::string longLine = [] {
    std::string line;
    for (int i = 0; line.size() < 10000; ++i) line += std::to_string(i) + ",";
    return line;
  }();
  ScriptServer server([&](ServerSide& side) {
    side.Send("short\r\n" + longLine.substr(0, 5000));
    side.Send(longLine.substr(5000) + "\r\nnext\r\n");
    side.Close();
  });
  for (const char* timecode : {"--no-timecode", "--timecode"}) {
    CliProcess process(Arguments({"--port", std::to_string(server.Port()), "--quiet", timecode}),
                       CliProcess::Output::pipe, {"LC_ALL=C"});
    const CliResult result = process.Wait();
    EXPECT_EQ(result.exitStatus, 0) << result.error;
    const std::string stamp = std::string(timecode) == "--timecode" ? "[0-9]{2}:[0-9]{2}:[0-9]{2}: " : "";
    EXPECT_TRUE(std::regex_match(result.output, std::regex(stamp + "short\n" + stamp + "[0-9,]+\n" + stamp + "next\n")))
        << timecode << ": the long line was cut";
    EXPECT_NE(result.output.find(longLine + "\n"), std::string::npos) << timecode;
  }
}

// A server that sends one line, without an end, longer than the memory the
// program may take: it is printed whole all the same, in pieces as it comes.
TEST_F(CliTest, ALineLongerThanTheMemoryLimitIsPrintedWhole) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve far more address space than the limit";
#endif
  // The program runs in 200 MB of address space (it takes some 120 MB with
  // its threads); the line is 256 MB.
  constexpr long kLimitKilobytes = 200 * 1024;
  constexpr std::size_t kChunk = 1024 * 1024;
  constexpr std::size_t kChunks = 256;
  ScriptServer server([&](ServerSide& side) {
    std::string chunk(kChunk, '.');
    for (std::size_t i = 0; i < kChunks; ++i) {
      chunk.replace(0, 8, std::to_string(10'000'000 + i));
      if (!side.Send(chunk)) return;
    }
    side.Close();
  });
  std::string command = "ulimit -v " + std::to_string(kLimitKilobytes) + " || exit 99; { '" + CliProgram() + "'";
  for (const std::string& argument :
       Arguments({"--port", std::to_string(server.Port()), "--quiet", "--timecode", "--wait", "600000"})) {
    command += " '" + argument + "'";
  }
  // Only the count of the bytes comes back: the test keeps no copy either.
  command += " < /dev/null; echo \"exit $?\" >&2; } | wc -c";
  CliProcess process({"-c", command}, CliProcess::Output::pipe, {"LC_ALL=C"}, "/bin/sh");
  const CliResult result = process.Wait(120s);
  ASSERT_EQ(result.exitStatus, 0) << result.error;
  EXPECT_EQ(result.error, "exit 0\n");
  // The time stamp goes in front once.
  EXPECT_EQ(std::stoull(result.output), std::string("00:00:00: ").size() + kChunk * kChunks);
}

TEST_F(CliTest, SettingsFileGivesHostPortAndTimeCodeAndOptionsOverrideThem) {
  ScriptServer server([](ServerSide& side) {
    side.Send("stamped\r\n");
    side.Close();
  });
  const fs::path settings = folder_.Path() / "settings.ini";
  std::ofstream(settings) << "[Kestrova]\r\nIP=127.0.0.1\r\nPort=" << server.Port()
                          << "\r\nMaxConsoleLines=200\r\nTimeCode=-1\r\n";
  const std::vector<std::string> locale = {"LC_ALL=C", "TZ=UTC"};
  {
    CliProcess process({"--settings", settings.string(), "--quiet"}, CliProcess::Output::pipe, locale);
    const CliResult result = process.Wait();
    EXPECT_EQ(result.exitStatus, 0) << result.error;
    EXPECT_TRUE(std::regex_match(result.output, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}: stamped\n"))) << result.output;
  }
  {
    CliProcess process({"--settings", settings.string(), "--quiet", "--no-timecode"}, CliProcess::Output::pipe, locale);
    EXPECT_EQ(process.Wait().output, "stamped\n");
  }
  {
    const CliResult result = RunCliProgram({"--settings", settings.string(), "--port", std::to_string(RefusedPort())});
    EXPECT_EQ(result.exitStatus, 2) << "--port did not override the settings file";
  }
}

// The time stamp follows the user's locale: its clock, separator and AM/PM
// designator, in text the terminal shows as it is.
TEST_F(CliTest, TimeStampsFollowTheLocaleInPlainText) {
  ScriptServer server([](ServerSide& side) {
    side.Send("stamped\r\n");
    side.Close();
  });
  struct Case {
    const char* locale;
    const char* stamp;
  };
  const Case cases[] = {
      {"C", "[0-9]{2}:[0-9]{2}:[0-9]{2}"},
      {"ja_JP.UTF-8", "[0-9]{2}:[0-9]{2}:[0-9]{2}"},
      {"fi_FI.UTF-8", "[0-9]{2}\\.[0-9]{2}\\.[0-9]{2}"},
      {"en_US.UTF-8", "[0-9]{2}:[0-9]{2}:[0-9]{2} [AP]M"},
  };
  for (const Case& c : cases) {
    CliProcess process(Arguments({"--port", std::to_string(server.Port()), "--quiet", "--timecode"}),
                       CliProcess::Output::pipe, {std::string("LC_ALL=") + c.locale});
    const CliResult result = process.Wait();
    EXPECT_EQ(result.exitStatus, 0) << result.error;
    EXPECT_TRUE(std::regex_match(result.output, std::regex(std::string(c.stamp) + ": stamped\n")))
        << c.locale << ": " << result.output;
  }
}

// A bad number in the settings file is told with the file and the key, its
// key takes its default and the keys after it are read: the time stamp of
// TimeCode after a bad MaxConsoleLines is there.
TEST_F(CliTest, ABadNumberInTheSettingsFileIsToldAndTheRestIsRead) {
  ScriptServer server([](ServerSide& side) {
    side.Send("stamped\r\n");
    side.Close();
  });
  const fs::path settings = folder_.Path() / "settings.ini";
  std::ofstream(settings) << "[Kestrova]\r\nMaxConsoleLines=lots\r\nTimeCode=-1\r\nPort=" << server.Port() << "\r\n";
  CliProcess process({"--settings", settings.string(), "--quiet"}, CliProcess::Output::pipe, {"LC_ALL=C", "TZ=UTC"});
  const CliResult result = process.Wait();
  EXPECT_EQ(result.exitStatus, 0) << result.error;
  EXPECT_EQ(result.error, "kestrova-cli: Settings file " + settings.string() +
                              ", key MaxConsoleLines: 'lots' is not a valid integer value; 3000 is used.\n");
  EXPECT_TRUE(std::regex_match(result.output, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}: stamped\n"))) << result.output;
}

TEST_F(CliTest, ABadPortInTheSettingsFileIsAFailureUnlessOverridden) {
  const fs::path settings = folder_.Path() / "settings.ini";
  std::ofstream(settings) << "[Kestrova]\r\nPort=telnet\r\n";
  const CliResult result = RunCliProgram({"--settings", settings.string(), "--exec", "x"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(
      result.error.find("Settings file " + settings.string() + ", key Port: 'telnet' is not a number from 1 to 65535."),
      std::string::npos)
      << result.error;
  EXPECT_EQ(RunCliProgram({"--settings", settings.string(), "--port", std::to_string(RefusedPort())}).exitStatus, 2);
}

TEST_F(CliTest, WithoutOptionsItReadsTheSettingsOfTheWindowBesideIt) {
  ScriptServer server([](ServerSide& side) {
    side.Send("found\r\n");
    side.Close();
  });
  // A copy of the program in a folder of its own, with the window's settings file there.
  const fs::path program = folder_.Path() / "kestrova-cli";
  fs::copy_file(CliProgram(), program);
  std::ofstream(folder_.Path() / "kestrova.ini") << "[Kestrova]\r\nIP=127.0.0.1\r\nPort=" << server.Port() << "\r\n";
  // Past the clock tick of the writes above, so that any later change shows.
  std::this_thread::sleep_for(20ms);
  const fs::file_time_type unchanged = fs::last_write_time(folder_.Path());
  EXPECT_EQ(CliSettingsFile(program), folder_.Path() / "kestrova.ini");

  CliProcess process({"--quiet"}, CliProcess::Output::pipe, {}, program.string());
  const CliResult result = process.Wait();
  EXPECT_EQ(result.exitStatus, 0) << result.error;
  EXPECT_EQ(result.output, "found\n") << "it did not reach the port of the settings file beside it";
  EXPECT_TRUE(server.WaitScripts(1));
  EXPECT_EQ(fs::last_write_time(folder_.Path()), unchanged) << "something was written into the program's folder";
}

// Runs the program to its end with the variables added to its environment
// and its standard input as given.
CliResult RunWithEnvironment(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                             std::string_view input = {}) {
  CliProcess process(arguments, CliProcess::Output::pipe, environment);
  process.Write(input);
  process.CloseInput();
  return process.Wait();
}

TEST_F(CliTest, APasswordFromAFileOrTheEnvironmentAnswersTheConsolesPromptFirst) {
  RunningDemoServer demo(0, "hunter2");
  const std::string passwordFile = folder_.Write("console.pw", "hunter2\n").string();
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    // Commands piped in (interactive mode) in place of --exec.
    std::string input;
  };
  const Case cases[] = {
      {"File", {"--password-file", passwordFile, "--exec", "listplayers();"}, {}, ""},
      {"Environment", {"--exec", "listplayers();"}, {"KESTROVA_PASSWORD=hunter2"}, ""},
      {"FileOverEnvironment",
       {"--password-file", passwordFile, "--exec", "listplayers();"},
       {"KESTROVA_PASSWORD=x"},
       ""},
      // Piped commands wait for the answer as well.
      {"PipedCommands", {"--password-file", passwordFile}, {}, "listplayers();\n"},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    const fs::path log = folder_.Path() / (std::string(entry.name) + ".log");
    std::vector<std::string> arguments = Arguments({"--port", demo.Port(), "--log", log.string()});
    arguments.insert(arguments.end(), entry.arguments.begin(), entry.arguments.end());
    const CliResult result = RunWithEnvironment(arguments, entry.environment, entry.input);
    EXPECT_EQ(result.exitStatus, 0) << result.error;
    EXPECT_NE(result.output.find("\nPassword accepted.\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\nPlayers online: 3 of 16\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Wrong password."), std::string::npos) << result.output;
    // The session log keeps the answer masked.
    std::string logged;
    for (const auto& file : fs::directory_iterator(folder_.Path())) {
      if (file.path().filename().string().starts_with(std::string(entry.name) + "-"))
        logged += folder_.Read(file.path().filename().string());
    }
    EXPECT_NE(logged.find("> ********\n"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;
  }
}

TEST_F(CliTest, AWrongPasswordIsSentOnceAndNothingAfterIt) {
  RunningDemoServer demo(0, "hunter2");
  const CliResult result =
      RunWithEnvironment(Arguments({"--port", demo.Port(), "--exec", "echo(\"never\");"}), {"KESTROVA_PASSWORD=wrong"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.error,
            "kestrova-cli: the server asks for the password again: the password from KESTROVA_PASSWORD was not "
            "accepted\n");
  const std::size_t wrong = result.output.find("Wrong password.");
  ASSERT_NE(wrong, std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("Wrong password.", wrong + 1), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("never"), std::string::npos) << result.output;
}

TEST_F(CliTest, APasswordIsNotSentToAServerThatAsksForNone) {
  Captured wire;
  ScriptServer server([&](ServerSide& side) {
    side.Send("Welcome.\r\n> ");
    wire.Append(side.ReceiveThrough("status();\r\r\n"));
    side.Send("\r\nrunning\r\n");
    side.Close();
  });
  const CliResult result =
      RunWithEnvironment(Arguments({"--port", std::to_string(server.Port()), "--wait", "100", "--exec", "status();"}),
                         {"KESTROVA_PASSWORD=hunter2"});
  EXPECT_EQ(result.exitStatus, 0) << result.error;
  EXPECT_EQ(wire.Get(), "status();\r\r\n");
  EXPECT_NE(result.output.find("running\n"), std::string::npos) << result.output;
}

TEST_F(CliTest, TheSocksPasswordComesFromAFileOrTheEnvironment) {
  // A SOCKS 5 proxy that takes a user name and password, tells what it was
  // given, and then serves as the console.
  Captured credentials;
  ScriptServer proxy([&](ServerSide& side) {
    if (side.Receive(3) != std::string("\x05\x01\x02", 3)) return;
    side.Send(std::string("\x05\x02", 2));
    const std::string head = side.Receive(2);
    if (head.size() != 2) return;
    const std::string user = side.Receive(static_cast<unsigned char>(head[1]));
    const std::string length = side.Receive(1);
    if (length.size() != 1) return;
    credentials.Append(user + ":" + side.Receive(static_cast<unsigned char>(length[0])) + "\n");
    side.Send(std::string("\x01\x00", 2));
    const std::string request = side.Receive(5);
    if (request.size() != 5) return;
    side.Receive(static_cast<unsigned char>(request[4]) + 2u);
    side.Send(std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x07\xd0", 10));
    side.ReceiveThrough("x();\r\r\n");
    side.Send("done\r\n");
    side.Close();
  });
  const std::string passwordFile = folder_.Write("socks.pw", "from-file\n").string();
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string credentials;
  };
  const Case cases[] = {
      {"File", {"--socks-password-file", passwordFile}, {}, "admin:from-file\n"},
      {"Environment", {}, {"KESTROVA_SOCKS_PASSWORD=from-environment"}, "admin:from-environment\n"},
      {"FileOverEnvironment",
       {"--socks-password-file", passwordFile},
       {"KESTROVA_SOCKS_PASSWORD=from-environment"},
       "admin:from-file\n"},
  };
  int runs = 0;
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    std::vector<std::string> arguments =
        Arguments({"--host", "game.invalid", "--port", "2000", "--socks-version", "5", "--socks-host", "127.0.0.1",
                   "--socks-port", std::to_string(proxy.Port()), "--socks-user", "admin"});
    arguments.insert(arguments.end(), entry.arguments.begin(), entry.arguments.end());
    arguments.insert(arguments.end(), {"--exec", "x();"});
    const std::string before = credentials.Get();
    const CliResult result = RunWithEnvironment(arguments, entry.environment);
    ASSERT_TRUE(proxy.WaitScripts(++runs));
    EXPECT_EQ(result.exitStatus, 0) << result.error;
    EXPECT_EQ(result.output, "done\n");
    EXPECT_EQ(credentials.Get().substr(before.size()), entry.credentials);
  }
}

}  // namespace
}  // namespace kestrova
