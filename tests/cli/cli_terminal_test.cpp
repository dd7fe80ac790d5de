// kestrova-cli typed into on a pseudo-terminal (standard input, output and
// error on one terminal, as in a terminal window): line editing and history
// on the arrow keys, the history shared with the window, a password that is
// neither shown nor kept, received text above the line being typed, and text
// beyond ASCII in the prompt and in what is typed, in several locales.
#include <gtest/gtest.h>
#include <locale.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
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
  std::unique_ptr<CliProcess> StartCli(int port, std::vector<std::string> more = {},
                                       std::vector<std::string> environment = {}) {
    std::vector<std::string> arguments{"--settings", (folder_.Path() / "kestrova.ini").string(), "--port",
                                       std::to_string(port)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return std::make_unique<CliProcess>(std::move(arguments), CliProcess::Output::console, environment);
  }
  // The program on a terminal whose locale is the given one.
  std::unique_ptr<CliProcess> StartCliIn(const std::string& locale, int port, std::vector<std::string> more = {}) {
    return StartCli(port, std::move(more), {"LC_ALL=" + locale});
  }
  static int Count(const std::string& text, const std::string& what) {
    int found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
    return found;
  }

  // Whether the system has the locale (a Latin-1 one may be missing).
  static bool HasLocale(const char* name) {
    const locale_t found = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (found == static_cast<locale_t>(nullptr)) return false;
    ::freelocale(found);
    return true;
  }
  // Bytes outside printable ASCII as \xNN, for messages.
  static std::string Visible(const std::string& bytes) {
    std::string shown;
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte < 0x7f) {
        shown += c;
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        shown += hex;
      }
    }
    return shown;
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

// A locale whose terminal encoding is Latin-1.
constexpr const char* kLatin1Locale = "en_US.ISO-8859-1";

struct PromptCase {
  const char* name;
  const char* locale;
  const char* encoding;
  // Sent without a line end: the line editor's prompt.
  std::string openLine;
  // The prompt as the terminal is sent it.
  std::string shown;
};

TEST_F(TerminalTest, TheServersOpenLineBecomesAPromptTheTerminalCanShowWhateverItsBytes) {
  const std::string replacement = "\xef\xbf\xbd";
  const PromptCase cases[] = {
      // Bytes pass as received where the terminal's encoding has them; the C
      // locale names no encoding and is taken as UTF-8.
      {"Utf8WordOnUtf8", "C.UTF-8", "latin-1", "caf\xc3\xa9> ", "caf\xc3\xa9> "},
      {"Utf8WordInTheCLocale", "C", "latin-1", "caf\xc3\xa9> ", "caf\xc3\xa9> "},
      {"DecodedUtf8WordOnUtf8", "C.UTF-8", "utf-8", "caf\xc3\xa9> ", "caf\xc3\xa9> "},
      // A byte that is no UTF-8 is shown as the terminal shows it written out.
      {"Latin1ByteOnUtf8", "C.UTF-8", "latin-1", "caf\xe9> ", "caf" + replacement + "> "},
      {"Latin1ByteInTheCLocale", "C", "latin-1", "caf\xe9> ", "caf" + replacement + "> "},
      {"StrayByteDecodedOnUtf8", "C.UTF-8", "utf-8", "\x80> ", replacement + "> "},
      {"StrayByteDecodedInTheCLocale", "C", "utf-8", "\x80> ", replacement + "> "},
      // The C1 control is escaped first, as in every line printed.
      {"CutSequenceOnUtf8", "C.UTF-8", "latin-1", "\xe2\x82> ", replacement + "\\x82> "},
      // On a Latin-1 terminal every byte is a character.
      {"Latin1ByteOnLatin1", kLatin1Locale, "latin-1", "caf\xe9> ", "caf\xe9> "},
      {"Utf8WordOnLatin1", kLatin1Locale, "utf-8", "caf\xc3\xa9> ", "caf\xc3\xa9> "},
  };
  for (const PromptCase& entry : cases) {
    SCOPED_TRACE(entry.name);
    if (!HasLocale(entry.locale)) {
      std::printf("[ NOTE     ] %s left out: the system has no locale %s\n", entry.name, entry.locale);
      continue;
    }
    clienttest::Captured received;
    ScriptServer server([&](ServerSide& side) {
      side.Send("hello\r\n" + entry.openLine);
      received.Append(side.ReceiveThrough("x\r\r\n"));
      side.Send("bye\r\n");
      side.Close();
    });
    auto cli = StartCliIn(entry.locale, server.Port(), {"--encoding", entry.encoding});
    const std::string output = cli->ReadOutputUntil("hello\r\n" + entry.shown);
    EXPECT_NE(output.find("hello\r\n" + entry.shown), std::string::npos) << Visible(output);
    cli->Write("x\r");
    const CliResult result = cli->Wait();
    EXPECT_EQ(result.exitStatus, 0) << Visible(result.output);
    EXPECT_EQ(received.Get(), "x\r\r\n");
  }
}

struct TypedCase {
  const char* name;
  const char* locale;
  const char* encoding;
  // What the terminal gives (in its encoding), then Enter.
  std::string typed;
  // What the server receives for it; empty when it is refused.
  std::string sent;
  // For a refused line: the message.
  std::string refusal;
};

TEST_F(TerminalTest, TypedTextReachesTheServerInItsEncodingOrIsRefusedWithAMessage) {
  const std::string zoe = "echo(\"Zo\xc3\xab\");";
  const std::string zoeAndName = "echo(\"Zo\xc3\xab \xe5\x90\x8d\xe5\x89\x8d\");";
  const std::string refusal = "not sent: " + zoeAndName +
                              " (characters not in Latin-1: \xe5\x90\x8d \xe5\x89\x8d; --encoding utf-8 sends UTF-8)";
  const TypedCase cases[] = {
      {"Utf8TerminalUtf8Server", "C.UTF-8", "utf-8", zoeAndName, zoeAndName, ""},
      {"CLocaleUtf8Server", "C", "utf-8", zoeAndName, zoeAndName, ""},
      {"Utf8TerminalLatin1Server", "C.UTF-8", "latin-1", zoe, "echo(\"Zo\xeb\");", ""},
      {"CLocaleLatin1Server", "C", "latin-1", zoe, "echo(\"Zo\xeb\");", ""},
      {"Latin1TerminalLatin1Server", kLatin1Locale, "latin-1", "echo(\"Zo\xeb\");", "echo(\"Zo\xeb\");", ""},
      {"Latin1TerminalUtf8Server", kLatin1Locale, "utf-8", "echo(\"Zo\xeb\");", zoe, ""},
      {"NotInLatin1OnUtf8", "C.UTF-8", "latin-1", zoeAndName, "", refusal},
      {"NotInLatin1InTheCLocale", "C", "latin-1", zoeAndName, "", refusal},
  };
  for (const TypedCase& entry : cases) {
    SCOPED_TRACE(entry.name);
    if (!HasLocale(entry.locale)) {
      std::printf("[ NOTE     ] %s left out: the system has no locale %s\n", entry.name, entry.locale);
      continue;
    }
    folder_.Write("kestrova.history", "");
    clienttest::Captured received;
    ScriptServer server([&](ServerSide& side) {
      side.Send("ready\r\n");
      received.Append(side.ReceiveThrough("ok\r\r\n"));
      side.Send("bye\r\n");
      side.Close();
    });
    auto cli = StartCliIn(entry.locale, server.Port(), {"--encoding", entry.encoding});
    ASSERT_NE(cli->ReadOutputUntil("ready\r\n").find("ready\r\n"), std::string::npos);
    cli->Write(entry.typed + "\r");
    if (!entry.refusal.empty()) {
      std::string output = cli->ReadOutputUntil(entry.refusal);
      ASSERT_NE(output.find(entry.refusal), std::string::npos) << Visible(output);
      // Up brings the refused line back to be mended.
      cli->Write(std::string(kUp) + "\r");
      for (int turn = 0; turn < 100 && Count(output, entry.refusal) < 2; ++turn) {
        output = cli->ReadOutputUntil("\x01", std::chrono::milliseconds(50));
      }
      EXPECT_EQ(Count(output, entry.refusal), 2) << Visible(output);
    }
    cli->Write("ok\r");
    const CliResult result = cli->Wait();
    EXPECT_EQ(result.exitStatus, 0) << Visible(result.output);
    const std::string sent = entry.sent.empty() ? std::string() : entry.sent + "\r\r\n";
    EXPECT_EQ(Visible(received.Get()), Visible(sent + "ok\r\r\n"));
    // The kept history holds the commands as sent.
    const std::string kept = entry.sent.empty() ? std::string() : entry.sent + "\n";
    EXPECT_EQ(Visible(folder_.Read("kestrova.history")), Visible(kept + "ok\n"));
  }
}

TEST_F(TerminalTest, AnAnswerToAPasswordPromptIsSentInTheServersEncodingAndNeverShown) {
  clienttest::Captured received;
  ScriptServer server([&](ServerSide& side) {
    side.Send("Password: ");
    received.Append(side.ReceiveThrough("\r\r\n"));
    side.Send("\r\nWrong password.\r\nPassword: ");
    received.Append(side.ReceiveThrough("ok\r\r\n"));
    side.Send("\r\nbye\r\n");
    side.Close();
  });
  auto cli = StartCliIn("C.UTF-8", server.Port(), {"--encoding", "latin-1"});
  ASSERT_NE(cli->ReadOutputUntil("Password: ").find("Password: "), std::string::npos);
  // "passwörd", then a word Latin-1 has no letters for.
  cli->Write("passw\xc3\xb6rd\r");
  std::string output = cli->ReadOutputUntil("Wrong password.");
  cli->Write("\xe7\xa7\x98\xe5\xaf\x86\r");
  const std::string refusal =
      "not sent: the answer to the password prompt (it holds characters not in Latin-1; --encoding utf-8 sends "
      "UTF-8)";
  output = cli->ReadOutputUntil(refusal);
  EXPECT_NE(output.find(refusal), std::string::npos) << Visible(output);
  cli->Write("ok\r");
  const CliResult result = cli->Wait();
  EXPECT_EQ(result.exitStatus, 0) << Visible(result.output);
  EXPECT_EQ(Visible(received.Get()), Visible("passw\xf6rd\r\r\nok\r\r\n"));
  EXPECT_EQ(result.output.find("passw\xc3\xb6"), std::string::npos) << Visible(result.output);
  EXPECT_EQ(result.output.find("\xe7\xa7\x98"), std::string::npos) << Visible(result.output);
  EXPECT_EQ(folder_.Read("kestrova.history"), "********\n********\n");
}

struct KeptCase {
  const char* name;
  const char* encoding;
  // The kept history: the commands as they were sent.
  std::string kept;
  // What Up and Enter send.
  std::string sent;
};

TEST_F(TerminalTest, UpOffersKeptCommandsAsTheyWereSent) {
  const KeptCase cases[] = {
      // Sent in Latin-1 (by the window, say): shown on the UTF-8 terminal,
      // sent as before.
      {"Latin1Command", "latin-1", "say(\"Zo\xeb\");\n", "say(\"Zo\xeb\");"},
      // A line that is no UTF-8 cannot have been sent in UTF-8: Up passes
      // over it to the one before.
      {"NoUtf8LinePassedOver", "utf-8", "say(\"Zo\xc3\xab\");\nsay(\"Zo\xeb\");\n", "say(\"Zo\xc3\xab\");"},
  };
  for (const KeptCase& entry : cases) {
    SCOPED_TRACE(entry.name);
    folder_.Write("kestrova.history", entry.kept);
    clienttest::Captured received;
    ScriptServer server([&](ServerSide& side) {
      side.Send("ready\r\n");
      received.Append(side.ReceiveThrough("\r\r\n"));
      side.Send("bye\r\n");
      side.Close();
    });
    auto cli = StartCliIn("C.UTF-8", server.Port(), {"--encoding", entry.encoding});
    ASSERT_NE(cli->ReadOutputUntil("ready\r\n").find("ready\r\n"), std::string::npos);
    cli->Write(std::string(kUp) + "\r");
    const CliResult result = cli->Wait();
    EXPECT_EQ(result.exitStatus, 0) << Visible(result.output);
    EXPECT_EQ(Visible(received.Get()), Visible(entry.sent + "\r\r\n"));
  }
}

// The Windows kestrova-cli.exe under wine, typed into on a terminal that
// wine makes its console. scripts/test-windows.sh runs these with the
// program in KESTROVA_WINDOWS_CLI.
class WindowsConsoleTest : public TerminalTest {
 protected:
  void SetUp() override {
    const char* program = std::getenv("KESTROVA_WINDOWS_CLI");
    if (program == nullptr || *program == '\0') {
      GTEST_SKIP() << "needs the Windows kestrova-cli.exe in KESTROVA_WINDOWS_CLI (scripts/test-windows.sh gives it)";
    }
    program_ = program;
  }
  std::unique_ptr<CliProcess> StartWindowsCli(int port, const char* encoding) {
    std::vector<std::string> arguments{program_, "--settings", (folder_.Path() / "kestrova.ini").string()};
    arguments.insert(arguments.end(), {"--host", "127.0.0.1", "--port", std::to_string(port), "--encoding", encoding});
    return std::make_unique<CliProcess>(std::move(arguments), CliProcess::Output::console,
                                        std::vector<std::string>{"LC_ALL=C.UTF-8"},
                                        std::string(KESTROVA_SOURCE_DIR) + "/scripts/wine-run.sh");
  }

  std::string program_;
};

TEST_F(WindowsConsoleTest, TypedTextReachesTheServerInItsEncoding) {
  struct Case {
    const char* encoding;
    std::string typed;
    // What the server receives for it; empty when it is refused.
    std::string sent;
  };
  const std::string zoeAndName = "echo(\"Zo\xc3\xab \xe5\x90\x8d\xe5\x89\x8d\");";
  const Case cases[] = {
      {"utf-8", zoeAndName, zoeAndName},
      {"latin-1", "echo(\"Zo\xc3\xab\");", "echo(\"Zo\xeb\");"},
      {"latin-1", zoeAndName, ""},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(std::string(entry.encoding) + " " + Visible(entry.typed));
    clienttest::Captured received;
    ScriptServer server([&](ServerSide& side) {
      side.Send("ready\r\n");
      received.Append(side.ReceiveThrough("ok\r\r\n", std::chrono::seconds(60)));
      side.Send("bye\r\n");
      side.Close();
    });
    auto cli = StartWindowsCli(server.Port(), entry.encoding);
    const std::string output = cli->ReadOutputUntil("ready", std::chrono::seconds(60));
    ASSERT_NE(output.find("ready"), std::string::npos) << Visible(output);
    // Wine's console reads the terminal key by key once the program reads it.
    ASSERT_TRUE(cli->WaitForKeyByKeyInput(std::chrono::seconds(60)));
    cli->Write(entry.typed + "\r");
    if (entry.sent.empty()) {
      const std::string refused = cli->ReadOutputUntil("not sent:", std::chrono::seconds(60));
      EXPECT_NE(refused.find("not sent:"), std::string::npos) << Visible(refused);
    }
    cli->Write("ok\r");
    const CliResult result = cli->Wait(std::chrono::seconds(60));
    EXPECT_EQ(result.exitStatus, 0) << Visible(result.output);
    const std::string sent = entry.sent.empty() ? std::string() : entry.sent + "\r\r\n";
    EXPECT_EQ(Visible(received.Get()), Visible(sent + "ok\r\r\n"));
  }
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
