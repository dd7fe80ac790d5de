// The telnet client against a real telnet server: inetutils telnetd on a loopback connection, both directions recorded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/client_peer.h"
#include "support/client_telnetd.h"
#include "telnet/telnet.h"

namespace kestrova {
namespace {

using namespace clienttest;

// One element of a telnet byte stream.
struct Element {
  enum class Kind { text, negotiation, subnegotiation, command } kind;
  std::string bytes;  // the element as it stood on the wire
};

// Splits a recorded stream into text runs and command sequences.
std::vector<Element> Parse(const std::string& stream) {
  std::vector<Element> elements;
  auto addText = [&](char c) {
    if (elements.empty() || elements.back().kind != Element::Kind::text) elements.push_back({Element::Kind::text, ""});
    elements.back().bytes += c;
  };
  for (std::size_t at = 0; at < stream.size();) {
    const auto byte = static_cast<std::uint8_t>(stream[at]);
    if (byte != 255 || at + 1 >= stream.size()) {
      addText(stream[at++]);
      continue;
    }
    const auto command = static_cast<std::uint8_t>(stream[at + 1]);
    if (command == 255) {
      addText(stream[at]);
      at += 2;
    } else if (command >= 251 && at + 2 < stream.size()) {
      elements.push_back({Element::Kind::negotiation, stream.substr(at, 3)});
      at += 3;
    } else if (command == 250) {
      const std::size_t end = stream.find(Bytes("IAC SE"), at + 2);
      const std::size_t stop = end == std::string::npos ? stream.size() : end + 2;
      elements.push_back({Element::Kind::subnegotiation, stream.substr(at, stop - at)});
      at = stop;
    } else {
      elements.push_back({Element::Kind::command, stream.substr(at, 2)});
      at += 2;
    }
  }
  return elements;
}

// The answer a client with the fixed policy and terminal "dumb" gives to one
// element the server sent; nothing for text and plain commands.
std::optional<std::string> Answer(const Element& element) {
  if (element.kind == Element::Kind::negotiation) {
    const auto command = static_cast<std::uint8_t>(element.bytes[1]);
    const auto option = static_cast<std::uint8_t>(element.bytes[2]);
    std::uint8_t reply = 0;
    switch (command) {
      case 251:
        reply = (option == 1 || option == 25) ? 253 : 254;
        break;  // WILL: DO echo and EOR, else DONT
      case 253:
        reply = (option == 1 || option == 24) ? 251 : 252;
        break;  // DO: WILL echo and TTYPE, else WONT
      case 252:
        reply = 254;
        break;  // WONT: DONT
      case 254:
        reply = 252;
        break;  // DONT: WONT
    }
    return std::string{static_cast<char>(255), static_cast<char>(reply), static_cast<char>(option)};
  }
  if (element.kind == Element::Kind::subnegotiation && element.bytes.size() == 6 &&
      element.bytes.substr(3) == Bytes("SEND IAC SE")) {
    return Bytes("IAC SB 24 IS 'dumb' IAC SE");
  }
  return std::nullopt;
}

// The answers the policy gives to everything in a recorded server stream.
std::vector<std::string> Answers(const std::string& fromServer) {
  std::vector<std::string> answers;
  for (const Element& element : Parse(fromServer)) {
    if (const auto answer = Answer(element)) answers.push_back(Describe(*answer));
  }
  return answers;
}

// The command sequences of a recorded client stream.
std::vector<std::string> Commands(const std::string& fromClient) {
  std::vector<std::string> commands;
  for (const Element& element : Parse(fromClient)) {
    if (element.kind != Element::Kind::text) commands.push_back(Describe(element.bytes));
  }
  return commands;
}

class TelnetdPeerTest : public testing::Test {
 protected:
  void SetUp() override {
    telnetd_ = FindTelnetd();
    if (telnetd_.empty()) {
      GTEST_SKIP() << "inetutils telnetd is not installed (Debian package inetutils-telnetd; "
                      "scripts/install-deps.sh installs it)";
    }
    char pattern[] = "/tmp/kestrova-telnetd-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    script_ = folder_ + "/console.sh";
    std::ofstream(script_) << "#!/bin/sh\n"
                              "echo \"TERM=$TERM\"\n"
                              "while IFS= read -r line; do echo \"got:$line\"; done\n";
    ASSERT_EQ(::chmod(script_.c_str(), 0755), 0);
  }

  void TearDown() override {
    if (!script_.empty()) ::unlink(script_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }

  std::string telnetd_;
  std::string folder_;
  std::string script_;
};

TEST_F(TelnetdPeerTest, NegotiatesByTheAnswerTableReportsDumbAndRunsACommand) {
  TelnetdPeer peer(telnetd_, script_);
  std::string text;
  {
    TIdTelnet client;
    client.Host = "127.0.0.1";
    client.Port = peer.Port();
    client.SetRecvBufferSize(8192);
    client.OnDataAvailable = [&](ReceivedBlock block) { text += block.Text(); };
    client.OpenConnection();
    ASSERT_TRUE(DrainUntil([&] {
      return text.find("TERM=") != std::string::npos && text.find('\n') != std::string::npos;
    })) << peer.Failure()
        << "received: " << Describe(text);
    // As the command field sends it: the text, CR, then the line end.
    client.SendLine("hello kestrova\r");
    ASSERT_TRUE(DrainUntil([&] { return text.find("got:hello kestrova") != std::string::npos; }))
        << "received: " << Describe(text);
    // Every request telnetd sent has been answered (its last ones may follow the command's echo).
    EXPECT_TRUE(DrainUntil([&] { return Answers(peer.FromServer()).size() == Commands(peer.FromClient()).size(); }));
    client.CloseConnection();
  }
  EXPECT_NE(text.find("TERM=dumb\r\n"), std::string::npos) << Describe(text);

  const std::vector<Element> fromServer = Parse(peer.FromServer());
  const std::vector<Element> fromClient = Parse(peer.FromClient());

  // The options this test is about were all asked about.
  std::set<int> asked;
  for (const Element& element : fromServer) {
    if (element.bytes.size() >= 3 && element.kind != Element::Kind::text) {
      asked.insert(static_cast<std::uint8_t>(element.bytes[2]));
    }
  }
  for (const int option : {37, 38, 24, 32, 35, 36, 39}) {
    EXPECT_TRUE(asked.count(option)) << "telnetd did not negotiate option " << option;
  }

  // Every answer, in order, byte for byte; the only text is the command.
  EXPECT_EQ(Commands(peer.FromClient()), Answers(peer.FromServer()));
  std::string clientText;
  for (const Element& element : fromClient) {
    if (element.kind == Element::Kind::text) clientText += element.bytes;
  }
  EXPECT_EQ(clientText, "hello kestrova\r\r\n");
  EXPECT_EQ(peer.Failure(), "");
}

}  // namespace
}  // namespace kestrova
