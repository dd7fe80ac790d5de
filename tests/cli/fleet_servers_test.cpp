// Tests of the servers of a fleet run: the servers file in both forms, --host values, and the names lines carry.
#include "cli/fleet_servers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/server_list.h"
#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

using testsupport::TemporaryFolder;

// Builds an expected FleetServer in field order name, host, port, encoding; leaving encoding empty
// matches entries read from the text form, which gives none.
FleetServer Server(std::string name, std::string host, int port, std::optional<TextEncoding> encoding = {}) {
  return {std::move(name), std::move(host), port, encoding};
}

TEST(FleetServersTest, TheTextFormReadsNameAndAddressAndSkipsBlanksAndComments) {
  TemporaryFolder folder;
  // A byte order mark, CR LF line ends, blanks around everything, a name
  // with blanks and one in Cyrillic, a host without its port.
  const auto file = folder.Write("fleet.txt",
                                 "\xEF\xBB\xBF# the fleet\r\n"
                                 "alpha 127.0.0.1:2001\r\n"
                                 "\r\n"
                                 "   \t\r\n"
                                 "  # a comment after blanks\n"
                                 "  north base \t game.example:2002  \n"
                                 "\xD1\x81\xD0\xB5\xD0\xB2\xD0\xB5\xD1\x80 10.0.0.7\n");
  // The name is everything before the last blank-separated field, with blanks trimmed around it,
  // so "north base" keeps its inner blank; the third line has no port, so it takes the default
  // 2000 passed to ReadServersFile.
  const std::vector<FleetServer> expected = {
      Server("alpha", "127.0.0.1", 2001),
      Server("north base", "game.example", 2002),
      Server("\xD1\x81\xD0\xB5\xD0\xB2\xD0\xB5\xD1\x80", "10.0.0.7", 2000),
  };
  // The byte order mark, CR LF ends, blank lines and lines starting with '#' after blanks yield no
  // entries, leaving exactly these three.
  EXPECT_EQ(ReadServersFile(file, 2000), expected);
}

TEST(FleetServersTest, ABadLineIsAnErrorNamingTheFileAndTheLine) {
  TemporaryFolder folder;
  struct Case {
    std::string text;
    std::string message;  // after "FILE:"
  };
  const std::vector<Case> cases = {
      {"alpha 127.0.0.1:2001\nlonely\n", "2: expected a name and host:port, not 'lonely'"},
      {"# c\n\nalpha 127.0.0.1:0\n", "3: '127.0.0.1:0' is no host:port (port 1 to 65535)"},
      {"alpha 127.0.0.1:70000\n", "1: '127.0.0.1:70000' is no host:port (port 1 to 65535)"},
      {"alpha host:\n", "1: 'host:' is no host:port (port 1 to 65535)"},
      {"al|pha 127.0.0.1:1\n", "1: 'al|pha' is no server name (no '|', no control characters)"},
      // Control characters are shown, not passed on to the terminal.
      {"al\x01pha 127.0.0.1:1\n", "1: 'al^Apha' is no server name (no '|', no control characters)"},
      {"alpha \x1b[2J:1\n", "1: '^[[2J:1' is no host:port (port 1 to 65535)"},
      {"\x1b[2J\n", "1: expected a name and host:port, not '^[[2J'"},
      {"alpha 127.0.0.1:1\nALPHA 127.0.0.1:2\n", "2: the name 'ALPHA' is taken by 'alpha' already"},
  };
  for (const Case& entry : cases) {
    // Every case rewrites the same fleet.txt, so each expected message is built from that one
    // path.
    const auto file = folder.Write("fleet.txt", entry.text);
    try {
      ReadServersFile(file, 2000);
      // Reached only when ReadServersFile returns without throwing, which is itself the failure.
      ADD_FAILURE() << "no error for " << entry.text;
    } catch (const FleetServersError& error) {
      EXPECT_EQ(error.what(), file.string() + ":" + entry.message);
    }
  }
}

// Missing files, files with only comments and files with no server list are rejected as a whole,
// so these messages name the file but no line.
TEST(FleetServersTest, AFileWithoutServersOrThatCannotBeReadIsAnError) {
  TemporaryFolder folder;
  const auto empty = folder.Write("empty.txt", "# nothing\n\n");
  EXPECT_THROW(ReadServersFile(empty, 2000), FleetServersError);
  try {
    ReadServersFile(folder.Path() / "missing.txt", 2000);
    ADD_FAILURE();
  } catch (const FleetServersError& error) {
    EXPECT_EQ(error.what(), "cannot read the servers file " + (folder.Path() / "missing.txt").string());
  }
  const auto noList = folder.Write("settings.ini", "[Kestrova]\nIP=127.0.0.1\n");
  try {
    ReadServersFile(noList, 2000);
    ADD_FAILURE();
  } catch (const FleetServersError& error) {
    EXPECT_EQ(error.what(), "the servers file " + noList.string() + " lists no server");
  }
}

TEST(FleetServersTest, ASettingsFileGivesTheWindowsSavedServersWithTheirEncodings) {
  TemporaryFolder folder;
  const auto file = folder.Path() / "kestrova.ini";
  std::vector<ServerEntry> saved(2);
  saved[0].name = "alpha";
  saved[0].host = "127.0.0.1";
  saved[0].port = 2001;
  saved[1].name = "beta";
  saved[1].host = "game.example";
  saved[1].port = 2002;
  saved[1].encoding = TextEncoding::utf8;
  // The first entry is saved with its encoding left unset, and reading it back gives latin1; the
  // second keeps the utf8 it was saved with.
  SaveServerList(file, saved);
  const std::vector<FleetServer> expected = {
      Server("alpha", "127.0.0.1", 2001, TextEncoding::latin1),
      Server("beta", "game.example", 2002, TextEncoding::utf8),
  };
  EXPECT_EQ(ReadServersFile(file, 2000), expected);

  // An entry the window would skip is an error here: a run must not leave a
  // server out unseen.
  folder.Write("kestrova.ini",
               "; saved\n[Servers]\nName1=alpha\nAddress1=127.0.0.1:2001\nName2=beta\nAddress2=nowhere\n");
  try {
    ReadServersFile(file, 2000);
    ADD_FAILURE();
  } catch (const FleetServersError& error) {
    const std::string message = error.what();
    // rfind with start 0 finds only a match at position 0, so this checks the message begins with
    // path, section and key and allows any text after.
    EXPECT_EQ(message.rfind(file.string() + ": [Servers] Name2: 'nowhere' is no host:port", 0), 0u) << message;
  }
}

TEST(FleetServersTest, HostOptionsTakeAPortOfTheirOwnOrTheDefault) {
  // Servers given by --host come back with an empty name; NameServers fills it in later.
  EXPECT_EQ(ParseHostOption("game.example", 2000), Server("", "game.example", 2000));
  EXPECT_EQ(ParseHostOption("game.example:2005", 2000), Server("", "game.example", 2005));
  // More than one colon: an IPv6 address, a host by itself.
  EXPECT_EQ(ParseHostOption("fe80::1", 2000), Server("", "fe80::1", 2000));
  // In turn: an empty port, a non-numeric port, port 0, an empty host and a control character in
  // the host.
  for (const char* bad : {"game.example:", "game.example:x", "game.example:0", ":2000", "game\x1b.example"}) {
    EXPECT_THROW(ParseHostOption(bad, 2000), FleetServersError) << bad;
  }
}

TEST(FleetServersTest, ServersGivenByHostAreNamedByHostOrByAddressWhenTheyShareOne) {
  // A named server's host is no reason to name another one by its address.
  std::vector<FleetServer> servers = {
      Server("alpha", "127.0.0.1", 2001), Server("", "127.0.0.1", 2002), Server("", "LOCALHOST", 2003),
      Server("", "game.example", 2000),   Server("", "localhost", 2004),
  };
  NameServers(servers);
  std::vector<std::string> names;
  for (const FleetServer& server : servers) names.push_back(server.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"alpha", "127.0.0.1", "LOCALHOST:2003", "game.example", "localhost:2004"}));

  std::vector<FleetServer> twice = {Server("", "127.0.0.1", 2001), Server("", "127.0.0.1", 2001)};
  try {
    // Equal host and port give both servers the same host:port name, which is an error naming both
    // addresses.
    NameServers(twice);
    ADD_FAILURE();
  } catch (const FleetServersError& error) {
    EXPECT_STREQ(error.what(), "two servers are named '127.0.0.1:2001' (127.0.0.1:2001 and 127.0.0.1:2001)");
  }
  std::vector<FleetServer> clash = {Server("Game.Example", "10.0.0.1", 2001), Server("", "game.example", 2000)};
  // The host-derived name "game.example" collides with the given name "Game.Example", again
  // compared without case.
  EXPECT_THROW(NameServers(clash), FleetServersError);
}

}  // namespace
}  // namespace kestrova
