// Tests of the demo console server over loopback connections: negotiation, banner, commands, flood, many clients, bad
// input.
#include "tools/demo_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/password_prompt.h"
#include "support/test_client.h"
#include "telnet/engine.h"
#include "tools/demo_session.h"

namespace kestrova::demo {
namespace {

using test_support::TestClient;

// IAC DO 24, IAC SB 24 SEND IAC SE, IAC WILL 1, IAC WILL 3, IAC DO 31.
const std::string kExpectedNegotiation =
    "\xff\xfd\x18"
    "\xff\xfa\x18\x01\xff\xf0"
    "\xff\xfb\x01"
    "\xff\xfb\x03"
    "\xff\xfd\x1f";
// Reading up to kBannerEnd takes in the whole greeting. kEndMarker is what the extra echo in Ask
// prints, and it marks where one answer stops.
const std::string kBannerEnd = "Type help(); for the commands this console knows.\r\n";
const std::string kEndMarker = "--end--\r\n";

// Only CR LF pairs count, so a bare CR or LF and a final line without CR LF add nothing. An empty
// text gives 0.
std::size_t CountLines(std::string_view text) {
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2)) ++lines;
  return lines;
}

class DemoServerTest : public ::testing::Test {
 protected:
  // The port is forced to 0 whatever the options say, so each server gets a free loopback port
  // that Port() reports. Run goes on thread_, which TearDown joins after Stop.
  void StartServer(DemoServerOptions options = {}) {
    options.port = 0;
    server_ = std::make_unique<DemoServer>(options);
    thread_ = std::thread([this] { server_->Run(); });
  }

  void TearDown() override {
    // A test that stops the server itself also resets server_, and then nothing is left to stop or
    // join here.
    if (server_) {
      server_->Stop();
      thread_.join();
    }
  }

  // A connected client that has read the negotiation and the banner.
  std::unique_ptr<TestClient> Connect() {
    auto client = std::make_unique<TestClient>(server_->Port());
    const std::string greeting = client->ReadUntil(kBannerEnd);
    // Only the negotiation prefix is checked here; GreetsWithNegotiationThenBanner checks the
    // banner text.
    EXPECT_EQ(greeting.substr(0, kExpectedNegotiation.size()), kExpectedNegotiation);
    return client;
  }

  // Sends a command the way the console client does (text CR CR LF) and
  // returns everything the server answers to it.
  static std::string Ask(TestClient& client, const std::string& command) {
    // The trailing echo makes the server print kEndMarker after the command's own output. An empty
    // answer can then be told from a slow one, and the marker is cut off the returned text.
    client.Send(command + "\r\r\n" + "echo(\"--end--\");\r\r\n");
    const std::string answer = client.ReadUntil(kEndMarker);
    return answer.substr(0, answer.size() - kEndMarker.size());
  }

  // Waits up to five seconds for the server to count the given clients.
  bool WaitForClientCount(std::size_t count) {
    // Polls every 10 ms for up to five seconds, since the count changes on the server thread after
    // a connection opens or closes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server_->ClientCount() != count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  std::unique_ptr<DemoServer> server_;
  std::thread thread_;
};

TEST_F(DemoServerTest, GreetsWithNegotiationThenBanner) {
  StartServer();
  TestClient client(server_->Port());
  const std::string greeting = client.ReadUntil(kBannerEnd);
  EXPECT_EQ(greeting, kExpectedNegotiation +
                          "Kestrova demo console server\r\n"
                          "Demo Dedicated Server v1.30, mission \"Frostbite\", 3 of 16 players.\r\n" +
                          kBannerEnd);
  // Greeting() must match what a connection really receives, because
  // FloodOptionFloodsEveryNewClientThenCloses uses it as the expected start of the stream.
  EXPECT_EQ(greeting, DemoSession::Greeting());
}

// The console client's own engine answers the greeting; the server then
// reports the terminal type the client sent.
TEST_F(DemoServerTest, TelnetEngineNegotiatesAndTerminalTypeIsReported) {
  StartServer();
  TestClient client(server_->Port());
  std::vector<TTelnetCommand> notifications;
  TelnetEngine engine([&](const std::string& reply) { client.Send(reply); },
                      [&](TTelnetCommand status) { notifications.push_back(status); });

  const std::string greeting = client.ReadUntil(kBannerEnd);
  // Process removes the negotiation and returns only the banner text. Its replies go back to the
  // server through the send callback, and the only status it reports is EchoRemote.
  EXPECT_EQ(engine.Process(greeting), greeting.substr(kExpectedNegotiation.size()));
  EXPECT_EQ(notifications, std::vector<TTelnetCommand>{TTelnetCommand::EchoRemote});
  // This line arrives only after the engine has answered the terminal-type request, so it depends
  // on the replies sent through the callback above.
  EXPECT_EQ(engine.Process(client.ReadUntil("Terminal type: dumb\r\n")), "Terminal type: dumb\r\n");
  EXPECT_EQ(engine.Process(Ask(client, "listplayers();")).substr(0, 25), "Players online: 3 of 16\r\n");
}

// With --password the server takes the echo over and asks; the client's
// engine and the password prompt recogniser see each prompt, and only the
// right answer opens the console.
TEST_F(DemoServerTest, PasswordIsAskedUntilGivenAndThePromptIsRecognised) {
  StartServer({.password = "hunter2"});
  TestClient client(server_->Port());
  PasswordPrompt prompt;
  TelnetEngine engine([&](const std::string& reply) { client.Send(reply); },
                      [&](TTelnetCommand status) { prompt.ServerEcho(status == TTelnetCommand::EchoRemote); });
  // receiveUntil passes the engine's text to the prompt recogniser, and answer tells the
  // recogniser each time a line is sent. Echo changes reach it through the status callback.
  const auto receiveUntil = [&](std::string_view marker) {
    const std::string text = engine.Process(client.ReadUntil(marker));
    prompt.Received(text);
    return text;
  };
  const auto answer = [&](const std::string& line) {
    client.Send(line + "\r\r\n");
    prompt.LineSent();
  };

  const std::string greeting = receiveUntil("Password: ");
  // 10 is the length of "Password: ", so the greeting must end with the banner's last line
  // directly followed by the prompt.
  EXPECT_EQ(greeting.substr(greeting.size() - kBannerEnd.size() - 10), kBannerEnd + "Password: ");
  EXPECT_TRUE(prompt.NextLineIsSecret());

  // A wrong answer, here a command, clears the secret state as soon as it is sent. The prompt that
  // comes after it sets the state again.
  answer("listplayers();");
  EXPECT_FALSE(prompt.NextLineIsSecret());
  EXPECT_EQ(receiveUntil("Password: "), "\r\nWrong password.\r\nPassword: ");
  EXPECT_TRUE(prompt.NextLineIsSecret());

  answer("hunter2");
  EXPECT_EQ(receiveUntil("Password accepted.\r\n"), "\r\nPassword accepted.\r\n");
  EXPECT_FALSE(prompt.NextLineIsSecret());
  EXPECT_EQ(engine.Process(Ask(client, "listplayers();")).substr(0, 25), "Players online: 3 of 16\r\n");
}

TEST_F(DemoServerTest, OddTerminalNameIsShownPrintable) {
  StartServer();
  auto client = Connect();
  client->Send(std::string("\xff\xfa\x18\x00", 4) + "vt\x01\xff\xff" + "x\xff\xf0");
  EXPECT_EQ(client->ReadUntil("\r\n"), "Terminal type: vt??x\r\n");
}

struct CommandCase {
  std::string command;
  std::string answerStart;  // the answer begins with this
  std::size_t lines;        // and has this many lines
};

TEST_F(DemoServerTest, AnswersScriptCalls) {
  StartServer();
  auto client = Connect();
  const std::vector<CommandCase> cases = {
      {"listplayers();", "Players online: 3 of 16\r\n  id  name", 5},
      {"echo(\"hello world\");", "hello world\r\n", 1},
      {"echo(\"a\", 42, \"b\\\"c\");", "a42b\"c\r\n", 1},
      {"echo();", "\r\n", 1},
      {"  echo ( \"spaced\" ) ;  ", "spaced\r\n", 1},
      {"echo(\"no semicolon\")", "no semicolon\r\n", 1},
      {"fun();", "Fun mode on:", 1},
      {"fun();", "Fun mode off.\r\n", 1},
      {"base();", "Base defences: 4 of 4 turrets online", 2},
      {"modchooser(\"classic\");", "Mod set to \"classic\"; it starts with the next mission.\r\n", 1},
      {"modchooser();", "modchooser: expects a mod name", 1},
      {"exec(\"scripts/x.cs\");", "Compiling scripts/x.cs...\r\nLoading compiled script scripts/x.cs.\r\n", 2},
      {"exec(\"notes.txt\");", "exec: expects a script file name ending in .cs", 1},
      {"flood(0);", "flood: expects a number of megabytes from 1 to 10000", 1},
      {"flood(many);", "flood: expects a number of megabytes", 1},
      {"flood(10001);", "flood: expects a number of megabytes", 1},
      {"help();", "Console commands:\r\n", 10},
      {"kickplayer(2);", "Unknown command: kickplayer\r\n", 1},
      {"listplayers", "Syntax error: listplayers\r\n", 1},
      {"echo(\"unterminated);", "Syntax error: echo(\"unterminated);\r\n", 1},
      {"", "", 0},
      {"   ", "", 0},
  };
  // The rows run in order on one session, so the two fun() rows see the mode turn on and then off.
  // An empty or blank line gets no answer, so only the end marker comes back for it.
  for (const CommandCase& command : cases) {
    SCOPED_TRACE(command.command);
    const std::string answer = Ask(*client, command.command);
    EXPECT_EQ(answer.substr(0, command.answerStart.size()), command.answerStart) << answer;
    EXPECT_EQ(CountLines(answer), command.lines) << answer;
    EXPECT_TRUE(answer.empty() || answer.ends_with("\r\n"));
  }
}

TEST_F(DemoServerTest, LineEndsAndCutsDoNotMatter) {
  StartServer();
  auto client = Connect();
  // CR alone, LF alone, CR LF, CR CR LF and blank lines between.
  client->Send("echo(\"one\");\recho(\"two\");\necho(\"three\");\r\n\r\n\n\recho(\"four\");\r\r\n");
  // Each of the four line ends closes one command, and the empty lines in between produce no
  // output.
  EXPECT_EQ(client->ReadUntil("four\r\n"), "one\r\ntwo\r\nthree\r\nfour\r\n");
  // One byte per write, with a telnet NUL after CR.
  for (const char c : std::string("echo(\"slow\");\r\0", 15)) client->Send(std::string(1, c));
  EXPECT_EQ(client->ReadUntil("\r\n"), "slow\r\n");
}

TEST_F(DemoServerTest, ByteIacInOutputIsDoubledAndEscapedIacInInputIsText) {
  StartServer();
  auto client = Connect();
  // The doubled IAC in the input is a single 0xff byte of text, and the server doubles it again on
  // output, so the answer shows two.
  EXPECT_EQ(Ask(*client,
                "echo(\"a\xff\xff"
                "b\");"),
            "a\xff\xff"
            "b\r\n");
  // Client negotiation in the middle of a line is no part of it.
  EXPECT_EQ(Ask(*client, "ech\xff\xfd\x01o(\"x\");"), "x\r\n");
}

TEST_F(DemoServerTest, FloodSendsExactlyTheAskedMegabytesOfConsoleLines) {
  StartServer();
  auto client = Connect();
  const std::string flood = Ask(*client, "flood(2);");
  ASSERT_EQ(flood.size(), 2 * kFloodMegabyte);
  for (std::size_t line = 0; line < flood.size() / kFloodLineLength; ++line) {
    const std::string_view text = std::string_view(flood).substr(line * kFloodLineLength, kFloodLineLength);
    ASSERT_EQ(text.substr(0, 11), (std::string(10 - std::to_string(line).size(), '0') + std::to_string(line) + " "))
        << "line " << line;
    ASSERT_EQ(text.substr(78), "\r\n");
    ASSERT_EQ(text.substr(0, 78).find_first_of("\r\n\xff"), std::string_view::npos);
  }
  // The numbering goes on with the next flood of the same session.
  EXPECT_EQ(Ask(*client, "flood(1);").substr(0, 11), "0000025000 ");
}

TEST_F(DemoServerTest, FloodOptionFloodsEveryNewClientThenCloses) {
  StartServer({.floodMegabytes = 3});
  for (int round = 0; round < 2; ++round) {
    TestClient client(server_->Port());
    std::string start;
    // Only the greeting and the first line's number, 11 bytes, are kept in start; the rest is only
    // counted until the server closes. The second round shows that each new client gets its own
    // flood, starting at line zero.
    const std::size_t total = client.CountUntilClosed(start, DemoSession::Greeting().size() + 11);
    EXPECT_EQ(total, DemoSession::Greeting().size() + 3 * kFloodMegabyte);
    EXPECT_EQ(start, DemoSession::Greeting() + "0000000000 ");
  }
}

TEST_F(DemoServerTest, ClientsAreServedAtOnceWithTheirOwnState) {
  StartServer();
  auto flooded = Connect();
  auto other = Connect();
  // The first client asks for 20 MB and reads none of it yet.
  flooded->Send("fun();\r\r\nflood(20);\r\r\necho(\"--end--\");\r\r\n");
  EXPECT_EQ(Ask(*other, "listplayers();").substr(0, 25), "Players online: 3 of 16\r\n");
  EXPECT_EQ(Ask(*other, "fun();").substr(0, 12), "Fun mode on:");  // its own fun mode
  const std::string funOn = "Fun mode on: low gravity, double jump, paint guns.\r\n";
  const std::string answer = flooded->ReadUntil(kEndMarker);
  EXPECT_EQ(answer.substr(0, funOn.size()), funOn);
  // The full count of fun line, 20 MB and marker shows that nothing was lost while the reader was
  // stalled.
  EXPECT_EQ(answer.size(), funOn.size() + 20 * kFloodMegabyte + kEndMarker.size());
  EXPECT_TRUE(WaitForClientCount(2));
}

TEST_F(DemoServerTest, QuitSaysGoodbyeAndCloses) {
  StartServer();
  auto client = Connect();
  // The echo after quit gets no answer, because the server closes right after "Goodbye.". Dropping
  // the client lets the count fall to zero.
  client->Send("quit();\r\r\necho(\"ignored\");\r\r\n");
  EXPECT_EQ(client->ReadUntilClosed(), "Goodbye.\r\n");
  client.reset();
  EXPECT_TRUE(WaitForClientCount(0));
}

TEST_F(DemoServerTest, OverlongLineIsRefusedAndTheSessionGoesOn) {
  StartServer();
  auto client = Connect();
  // 200000 bytes is far past the limit, and the line is refused as a whole. echo(" and "); take 9
  // bytes, so kMaxLineLength - 9 letters make a line of exactly the limit, which must still be
  // served.
  const std::string answer = Ask(*client, std::string(200000, 'x'));
  EXPECT_EQ(answer, "Line too long: more than 4096 bytes; ignored.\r\n");
  const std::string longest = "echo(\"" + std::string(DemoSession::kMaxLineLength - 9, 'y') + "\");";
  ASSERT_EQ(longest.size(), DemoSession::kMaxLineLength);
  EXPECT_EQ(Ask(*client, longest), std::string(DemoSession::kMaxLineLength - 9, 'y') + "\r\n");
}

TEST_F(DemoServerTest, SurvivesBinaryGarbageAndResets) {
  StartServer();
  {
    // Each abusive client lives in its own scope and is gone before the final check. One sends
    // random bytes with every fifth an IAC, one resets after reading 100000 bytes of a flood, and
    // one resets inside an endless subnegotiation.
    auto garbage = Connect();
    std::mt19937 random(7);
    std::string bytes(1 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = i % 5 == 0 ? '\xff' : static_cast<char>(random());
    }
    garbage->Send(bytes);
  }
  {
    auto resetting = Connect();
    resetting->Send("flood(100);\r\r\n");
    resetting->ReadExactly(100000);
    resetting->Reset();
  }
  {
    // A telnet subnegotiation that never ends, then a reset.
    auto endless = Connect();
    endless->Send("\xff\xfa\x18" + std::string(1 << 20, 'z'));
    endless->Reset();
  }
  auto client = Connect();
  EXPECT_EQ(Ask(*client, "echo(\"still here\");"), "still here\r\n");
  EXPECT_TRUE(WaitForClientCount(1));
}

TEST_F(DemoServerTest, FullServerTurnsClientsAway) {
  // With room for one client, the second connection is told "Server full." and closed, while the
  // first keeps being served.
  StartServer({.maxClients = 1});
  auto first = Connect();
  TestClient second(server_->Port());
  EXPECT_EQ(second.ReadUntilClosed(), "Server full.\r\n");
  EXPECT_EQ(Ask(*first, "echo(\"served\");"), "served\r\n");
}

TEST_F(DemoServerTest, StopClosesEveryConnection) {
  StartServer();
  auto client = Connect();
  // Stopping, joining and resetting here leaves nothing for TearDown. The client must then find
  // its connection closed by the server.
  server_->Stop();
  thread_.join();
  server_.reset();
  EXPECT_TRUE(client->ServerClosed());
}

TEST(DemoServerListen, BadAddressAndTakenPortRaise) {
  // A host name where a numeric address is expected raises invalid_argument when the server is
  // built, and binding a port that is already taken raises system_error.
  EXPECT_THROW(DemoServer({.bindAddress = "localhost", .port = 0}), std::invalid_argument);
  DemoServer first({.port = 0});
  EXPECT_THROW(DemoServer({.port = first.Port()}), std::system_error);
}

// The defaults match what ParseCommandLine gives with no options, so a row lists only the values
// that differ.
struct CommandLineCase {
  std::vector<std::string> arguments;
  CommandLineAction action;
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 2000;
  std::uint64_t floodMegabytes = 0;
  std::size_t maxClients = 64;
  std::string password{};
};

TEST(DemoServerCommandLine, ReadsOptionsAndRejectsBadOnes) {
  const std::vector<CommandLineCase> cases = {
      {{}, CommandLineAction::Serve},
      {{"--port", "0"}, CommandLineAction::Serve, "127.0.0.1", 0},
      {{"--port", "65535", "--bind", "0.0.0.0"}, CommandLineAction::Serve, "0.0.0.0", 65535},
      {{"--flood-mb", "50", "--max-clients", "3"}, CommandLineAction::Serve, "127.0.0.1", 2000, 50, 3},
      {{"--help"}, CommandLineAction::ShowHelp},
      {{"--port", "1", "-h"}, CommandLineAction::ShowHelp},
      {{"--port"}, CommandLineAction::Fail},
      {{"--port", "65536"}, CommandLineAction::Fail},
      {{"--port", "-1"}, CommandLineAction::Fail},
      {{"--port", "20x"}, CommandLineAction::Fail},
      {{"--flood-mb", "10001"}, CommandLineAction::Fail},
      {{"--max-clients", "0"}, CommandLineAction::Fail},
      {{"--password", "s3cret"}, CommandLineAction::Serve, "127.0.0.1", 2000, 0, 64, "s3cret"},
      {{"--password", ""}, CommandLineAction::Fail},
      {{"--password"}, CommandLineAction::Fail},
      {{"--verbose"}, CommandLineAction::Fail},
      {{"2000"}, CommandLineAction::Fail},
  };
  for (const CommandLineCase& expected : cases) {
    std::string joined;
    for (const std::string& argument : expected.arguments) joined += argument + " ";
    SCOPED_TRACE(joined);
    const ParsedCommandLine parsed = ParseCommandLine(expected.arguments);
    EXPECT_EQ(parsed.action, expected.action);
    // error is empty exactly when the action is not Fail. The options are compared only for Serve,
    // and "-h" after a valid "--port" still gives ShowHelp.
    EXPECT_EQ(parsed.error.empty(), expected.action != CommandLineAction::Fail);
    if (expected.action == CommandLineAction::Serve) {
      EXPECT_EQ(parsed.options.bindAddress, expected.bindAddress);
      EXPECT_EQ(parsed.options.port, expected.port);
      EXPECT_EQ(parsed.options.floodMegabytes, expected.floodMegabytes);
      EXPECT_EQ(parsed.options.maxClients, expected.maxClients);
      EXPECT_EQ(parsed.options.password, expected.password);
    }
  }
}

TEST(DemoServerCommandLine, HelpNamesEveryOption) {
  const std::string help = HelpText();
  for (const char* option : {"--port", "--bind", "--flood-mb", "--max-clients", "--password", "--help"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace kestrova::demo
