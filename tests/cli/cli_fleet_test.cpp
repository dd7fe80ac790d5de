// Tests of the kestrova-cli program against several servers at once: prefixes, the order of each server's lines, no
// two servers in one line under floods, exit statuses, the bound on open connections, the servers file, and the bound
// on each server's time (--timeout, with one server too).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/server_list.h"
#include "support/cli_process.h"
#include "support/client_peer.h"
#include "support/running_demo_server.h"
#include "tests/net/support/loopback_sockets.h"
#include "tests/support/temporary_folder.h"
#include "text/line_breaks.h"

namespace kestrova {
namespace {

using namespace clitest;
using clienttest::RefusedPort;
using clienttest::ScriptServer;
using clienttest::ServerSide;
using testsupport::TemporaryFolder;

// A listener on 127.0.0.1 whose queue of connections is full and never
// taken: a connect to it waits until it gives up, as to a server that drops
// every packet.
class SwampedListener {
 public:
  SwampedListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback::LoopbackAddress(0);
    ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(listener_, 0);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.sin_port);
    const sockaddr_in target = loopback::LoopbackAddress(port_);
    for (int i = 0; i < 4; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
      fillers_.push_back(fd);
    }
  }
  ~SwampedListener() {
    for (const int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// Never quiet: a line every 50 ms after the first command, until the client
// goes (or a minute has passed).
void Trickle(ServerSide& side) {
  side.ReceiveThrough("\r\r\n");
  for (int i = 0; i < 1200 && side.Send("tick\r\n"); ++i) std::this_thread::sleep_for(50ms);
}

// The output split by server: each line's text after "name| ", under the
// name. A line without a known name in front is kept under "".
using Split = std::map<std::string, std::vector<std::string>>;

Split SplitByServer(const std::string& output, const std::vector<std::string>& names) {
  Split split;
  forEachLineFeedLine(output, [&](std::string_view line) {
    for (const std::string& name : names) {
      if (line.starts_with(name + "| ")) {
        split[name].emplace_back(line.substr(name.size() + 2));
        return;
      }
    }
    split[""].emplace_back(line);
  });
  return split;
}

// Whether wanted appear in lines in this order (others may come between).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  auto at = lines.begin();
  for (const std::string& line : wanted) {
    at = std::find(at, lines.end(), line);
    if (at == lines.end()) return false;
    ++at;
  }
  return true;
}

// The lines of standard error.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  forEachLineFeedLine(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// The program under test: the Linux build, or the Windows kestrova-cli.exe
// under wine (scripts/test-windows.sh gives it in KESTROVA_WINDOWS_CLI) against
// the same servers on the Linux loopback.
enum class Build { linux, windows };

class CliFleetTest : public testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    if (GetParam() == Build::linux) return;
    const char* program = std::getenv("KESTROVA_WINDOWS_CLI");
    if (program == nullptr || *program == '\0') {
      GTEST_SKIP() << "needs the Windows kestrova-cli.exe in KESTROVA_WINDOWS_CLI (scripts/test-windows.sh gives it)";
    }
    windowsProgram_ = program;
  }

  // Runs the program with the arguments, off the user's settings file, to
  // its end (killed after wait).
  CliResult Run(std::vector<std::string> more, std::chrono::milliseconds wait = 60s) const {
    std::vector<std::string> arguments = {"--settings", (folder_.Path() / "none.ini").string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    if (windowsProgram_.empty()) return RunCliProgram(arguments, {}, wait);
    arguments.insert(arguments.begin(), windowsProgram_);
    CliProcess process(arguments, CliProcess::Output::pipe, {},
                       std::string(KESTROVA_SOURCE_DIR) + "/scripts/wine-run.sh");
    process.CloseInput();
    return process.Wait(wait);
  }
  // A servers file of its own for each call.
  std::string ServersFile(const std::string& text) {
    return folder_.Write("fleet" + std::to_string(++files_) + ".txt", text).string();
  }

  TemporaryFolder folder_;
  int files_ = 0;
  std::string windowsProgram_;
};

INSTANTIATE_TEST_SUITE_P(Builds, CliFleetTest, testing::Values(Build::linux, Build::windows),
                         [](const testing::TestParamInfo<Build>& info) {
                           return info.param == Build::linux ? "Linux" : "WindowsUnderWine";
                         });

TEST_P(CliFleetTest, EveryLineCarriesItsServersNameAndEachServerKeepsItsOrder) {
  RunningDemoServer one, two, three;
  // A name in Greek letters, one with a blank.
  const std::vector<std::string> names = {"alpha", "\xCE\xB2\xCE\xAE\xCF\x84\xCE\xB1", "north base"};
  const std::string file = ServersFile("# three demo servers\n" + names[0] + " " + one.Address() + "\n" + names[1] +
                                       " " + two.Address() + "\n\n" + names[2] + " " + three.Address() + "\n");
  const CliResult result =
      Run({"--servers", file, "--exec", "listplayers();", "--exec", "echo(\"done\");", "--wait", "1000"});
  EXPECT_EQ(result.exitStatus, 0) << result.error;
  EXPECT_EQ(result.error, "");
  const Split split = SplitByServer(result.output, names);
  EXPECT_EQ(split.count(""), 0u) << "lines without a server's name:\n" << result.output;
  const std::vector<std::string> expected = {"Kestrova demo console server", "Players online: 3 of 16",
                                             "   1  Ardent        Blood     1200    42", "done"};
  for (const std::string& name : names) {
    ASSERT_EQ(split.count(name), 1u) << name;
    EXPECT_TRUE(InOrder(split.at(name), expected)) << name << ":\n" << result.output;
  }
}

TEST_P(CliFleetTest, FloodsFromSeveralServersAtOnceNeverShareALine) {
  // Each floods two megabytes of numbered 78-character lines at once, then
  // closes the connection.
  RunningDemoServer one(2), two(2), three(2);
  const std::vector<std::string> names = {"a", "bb", "ccc"};
  const std::string file =
      ServersFile("a " + one.Address() + "\nbb " + two.Address() + "\nccc " + three.Address() + "\n");
  const CliResult result = Run({"--servers", file, "--exec", "x", "--wait", "600000"}, 120s);
  ASSERT_EQ(result.exitStatus, 0) << result.error;
  const Split split = SplitByServer(result.output, names);
  EXPECT_EQ(split.count(""), 0u);
  const std::regex floodLine("^([0-9]{10}) .*");
  for (const std::string& name : names) {
    long expected = 0;
    for (const std::string& line : split.at(name)) {
      std::smatch match;
      if (!std::regex_match(line, match, floodLine)) continue;
      ASSERT_EQ(line.size(), 78u) << name << ": a line mixed with another: " << line;
      ASSERT_EQ(std::stol(match[1]), expected) << name << ": a flood line lost, repeated or out of order";
      ++expected;
    }
    EXPECT_EQ(expected, 2 * 1000000 / 80) << name;
  }
}

// The exit status is the worst of the servers' (a failure on an open
// connection over a server not reached), and each server that failed has a
// last line on standard error.
TEST_P(CliFleetTest, TheExitStatusIsTheWorstAndEachFailedServerIsToldOnce) {
  RunningDemoServer live;
  ScriptServer trickle(Trickle);
  ScriptServer reset([](ServerSide& side) {
    side.ReceiveThrough("\r\r\n");
    side.Send("partial\r\n");
    side.Reset();
  });
  const std::string dead = "127.0.0.1:" + std::to_string(RefusedPort());
  const std::string slow = "127.0.0.1:" + std::to_string(trickle.Port());
  const std::string broken = "127.0.0.1:" + std::to_string(reset.Port());
  struct Case {
    std::string servers;
    int exitStatus;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"one " + live.Address() + "\ntwo " + live.Address() + "\n", 0, {}},
      {"one " + live.Address() + "\ndead " + dead + "\ntwo " + live.Address() + "\n",
       2,
       {"kestrova-cli: dead: server not responding (" + dead + ")"}},
      {"dead " + dead + "\nslow " + slow + "\none " + live.Address() + "\n",
       1,
       {"kestrova-cli: dead: server not responding (" + dead + ")",
        "kestrova-cli: slow: the output did not end within --timeout (4000 ms)"}},
      {"broken " + broken + "\none " + live.Address() + "\n",
       1,
       // One line for the server, also when the message has two.
       {"kestrova-cli: broken: Socket Error # 10054: Connection reset by peer."}},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.servers);
    // Under wine a reset reads as the end of the connection (with one server
    // too): the case is the Linux program's.
    if (GetParam() == Build::windows && entry.servers.starts_with("broken")) continue;
    const CliResult result = Run(
        {"--servers", ServersFile(entry.servers), "--timeout", "4000", "--wait", "300", "--exec", "listplayers();"});
    EXPECT_EQ(result.exitStatus, entry.exitStatus) << result.error;
    EXPECT_EQ(Lines(result.error), entry.errors);
    // The live servers answered whatever became of the others.
    EXPECT_FALSE(SplitByServer(result.output, {"one"})["one"].empty()) << result.output;
  }
}

// A server that counts the connections open at once: each holds its
// connection until a second one is open (or a while has passed), then
// answers and closes it from its side, after counting it gone, so the
// count never lags behind the client.
TEST_P(CliFleetTest, NoMoreThanParallelConnectionsAreOpenAtOnce) {
  std::atomic<int> open{0};
  std::atomic<int> most{0};
  ScriptServer counting([&](ServerSide& side) {
    const int now = ++open;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    side.ReceiveThrough("\r\r\n");
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (open.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    --open;
    side.Send("answered\r\n");
    side.Close();
  });
  const std::string address = "127.0.0.1:" + std::to_string(counting.Port());
  std::string servers;
  for (int i = 1; i <= 6; ++i) servers += "s" + std::to_string(i) + " " + address + "\n";
  // The quiet time outlasts a server's hold: each server ends its connection.
  const CliResult result =
      Run({"--servers", ServersFile(servers), "--parallel", "2", "--wait", "20000", "--exec", "x"}, 90s);
  EXPECT_EQ(result.exitStatus, 0) << result.error;
  EXPECT_EQ(counting.Accepted(), 6);
  EXPECT_EQ(most.load(), 2);
  for (int i = 1; i <= 6; ++i) {
    EXPECT_NE(result.output.find("s" + std::to_string(i) + "| answered\n"), std::string::npos) << result.output;
  }
}

// --timeout cuts off a connect that hangs (exit status 2: nothing was sent)
// and output that does not end (1), with one server and with several; the
// others' output goes on meanwhile.
TEST_P(CliFleetTest, TimeoutCutsOffAHangingConnectAndEndlessOutput) {
  RunningDemoServer live;
  SwampedListener swamped;
  ScriptServer trickle(Trickle);
  const std::string slow = "127.0.0.1:" + std::to_string(trickle.Port());
  const std::string noConnection = "no connection within --timeout (4000 ms, " + swamped.Address() + ")";
  const std::string noEnd = "the output did not end within --timeout (4000 ms)";
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {{"--host", swamped.Address()}, 2, {"kestrova-cli: " + noConnection}},
      {{"--host", slow}, 1, {"kestrova-cli: " + noEnd}},
      {{"--servers", ServersFile("hanging " + swamped.Address() + "\none " + live.Address() + "\n")},
       2,
       {"kestrova-cli: hanging: " + noConnection}},
      {{"--servers", ServersFile("one " + live.Address() + "\nslow " + slow + "\nhanging " + swamped.Address() + "\n")},
       1,
       {"kestrova-cli: slow: " + noEnd, "kestrova-cli: hanging: " + noConnection}},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.arguments.back());
    std::vector<std::string> arguments = entry.arguments;
    arguments.insert(arguments.end(), {"--timeout", "4000", "--wait", "300", "--exec", "listplayers();"});
    const CliResult result = Run(arguments);
    EXPECT_EQ(result.exitStatus, entry.exitStatus) << result.error;
    EXPECT_EQ(Lines(result.error), entry.errors);
    if (entry.arguments[0] == "--servers") {
      EXPECT_TRUE(InOrder(SplitByServer(result.output, {"one"})["one"], {"Players online: 3 of 16"})) << result.output;
    }
  }
}

// Every server is answered the password once, and gets the commands only
// after taking it; one that asks again is told about and gets nothing.
TEST_P(CliFleetTest, EachServerAsksForThePasswordAndAWrongOneIsToldForItsServer) {
  RunningDemoServer right(0, "hunter2"), wrong(0, "other"), none;
  const std::string password = folder_.Write("console.pw", "hunter2\n").string();
  const CliResult result =
      Run({"--servers",
           ServersFile("right " + right.Address() + "\nwrong " + wrong.Address() + "\nnone " + none.Address() + "\n"),
           "--password-file", password, "--exec", "echo(\"sent\");"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(Lines(result.error), std::vector<std::string>{"kestrova-cli: wrong: the server asks for the password "
                                                          "again: the password from the file " +
                                                          password + " was not accepted"});
  Split split = SplitByServer(result.output, {"right", "wrong", "none"});
  EXPECT_TRUE(InOrder(split["right"], {"Password accepted.", "sent"})) << result.output;
  EXPECT_TRUE(InOrder(split["none"], {"sent"})) << result.output;
  EXPECT_TRUE(InOrder(split["wrong"], {"Wrong password."})) << result.output;
  EXPECT_FALSE(InOrder(split["wrong"], {"sent"})) << result.output;
  EXPECT_EQ(result.output.find("hunter2"), std::string::npos);
}

// Output that cannot be written ends the run: no further server is started
// (its commands would run with nobody to read the answer).
TEST_P(CliFleetTest, OutputThatCannotBeWrittenStartsNoFurtherServer) {
  if (GetParam() == Build::windows) GTEST_SKIP() << "the Linux program's /dev/full";
  RunningDemoServer live;
  const std::string file =
      ServersFile("one " + live.Address() + "\ntwo " + live.Address() + "\nthree " + live.Address() + "\n");
  std::string command = CliProgram() + " --settings " + (folder_.Path() / "none.ini").string() + " --servers " + file +
                        " --parallel 1 --exec 'listplayers();' > /dev/full";
  CliProcess process({"-c", command}, CliProcess::Output::pipe, {}, "/bin/sh");
  process.CloseInput();
  const CliResult result = process.Wait(60s);
  EXPECT_EQ(result.exitStatus, 1);
  const std::vector<std::string> errors = Lines(result.error);
  ASSERT_EQ(errors.size(), 3u) << result.error;
  EXPECT_EQ(errors[0].rfind("kestrova-cli: one: cannot write the output: ", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1], "kestrova-cli: two: not run: the output cannot be written");
  EXPECT_EQ(errors[2], "kestrova-cli: three: not run: the output cannot be written");
}

TEST_P(CliFleetTest, AServersFileWithABadLineIsRefusedBeforeAnyConnection) {
  RunningDemoServer live;
  const std::string file = ServersFile("one " + live.Address() + "\n# fine\nbad 127.0.0.1:99999\n");
  const CliResult result = Run({"--servers", file, "--exec", "listplayers();"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.error, "kestrova-cli: " + file + ":3: '127.0.0.1:99999' is no host:port (port 1 to 65535)\n");
  EXPECT_EQ(result.output, "");
}

// The window's saved servers, and hosts of the command line beside them.
TEST_P(CliFleetTest, TheWindowsServerListAndHostsRunTogether) {
  RunningDemoServer one, two, three;
  const auto settings = folder_.Path() / "kestrova.ini";
  std::vector<ServerEntry> saved(2);
  saved[0].name = "alpha";
  saved[1].name = "beta";
  for (ServerEntry& entry : saved) entry.host = "127.0.0.1";
  saved[0].port = std::stoi(one.Address().substr(10));
  saved[1].port = std::stoi(two.Address().substr(10));
  SaveServerList(settings, saved);
  const CliResult result = Run({"--servers", settings.string(), "--host", three.Address(), "--exec", "echo(\"hi\");"});
  EXPECT_EQ(result.exitStatus, 0) << result.error;
  const Split split = SplitByServer(result.output, {"alpha", "beta", "127.0.0.1"});
  EXPECT_EQ(split.count(""), 0u) << result.output;
  for (const char* name : {"alpha", "beta", "127.0.0.1"}) {
    ASSERT_EQ(split.count(name), 1u) << name << "\n" << result.output;
    EXPECT_TRUE(InOrder(split.at(name), {"hi"})) << name;
  }
}

}  // namespace
}  // namespace kestrova
