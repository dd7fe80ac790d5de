// Tests of the recent servers list: parsing entries, the order and cap, and
// its section of the settings file (damaged entries, other sections kept).
#include "app/recent_servers.h"

#include <gtest/gtest.h>

#include "files/ini_file.h"
#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

using Servers = std::vector<RecentServer>;
using testsupport::TemporaryFolder;

// The host is what comes before the last colon ("::1:2000" gives "::1"); an empty host, a missing
// or non-numeric port, and ports 0 and 65536 give no server.
TEST(RecentServers, ParsesHostAndPort) {
  const struct {
    const char* text;
    std::optional<RecentServer> server;
  } cases[] = {
      {"127.0.0.1:2000", RecentServer{"127.0.0.1", 2000}},
      {"game.example:28000", RecentServer{"game.example", 28000}},
      {"::1:2000", RecentServer{"::1", 2000}},
      {"host:65535", RecentServer{"host", 65535}},
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:", std::nullopt},
      {":2000", std::nullopt},
      {"host", std::nullopt},
      {"host:20x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // parseRecentServer returns std::nullopt for every text it rejects rather than a partial
    // server.
    EXPECT_EQ(parseRecentServer(c.text), c.server);
  }
}

TEST(RecentServers, NewestFirstWithoutRepeatsAndAtMostTen) {
  Servers servers;
  // Twelve servers into a list capped at ten: h11 ends up first, h2 last, and h0 and h1 are
  // dropped.
  for (int i = 0; i < 12; ++i) servers = rememberServer(servers, {"h" + std::to_string(i), 2000});
  ASSERT_EQ(servers.size(), kRecentServersKept);
  EXPECT_EQ(servers.front(), (RecentServer{"h11", 2000}));
  EXPECT_EQ(servers.back(), (RecentServer{"h2", 2000}));

  // "H5" replaces "h5": hosts compare without letter case, the new spelling is kept, it moves to
  // the front and the size stays at ten.
  servers = rememberServer(servers, {"H5", 2000});
  ASSERT_EQ(servers.size(), kRecentServersKept);
  EXPECT_EQ(servers.front(), (RecentServer{"H5", 2000}));
  EXPECT_EQ(std::count_if(servers.begin(), servers.end(), [](const RecentServer& s) { return s.host == "h5"; }), 0);
  // Another port is another server.
  servers = rememberServer(servers, {"H5", 2001});
  // The same host with port 2001 goes in front and pushes "H5:2000" to second place.
  EXPECT_EQ(servers[1], (RecentServer{"H5", 2000}));
}

TEST(RecentServers, SavedInASectionOfTheirOwnAndLoadedBack) {
  TemporaryFolder folder;
  const auto file = folder.Write("kestrova.ini", "[Kestrova]\r\nIP=10.0.0.1\r\nPort=2000\r\n");
  const Servers servers = {{"10.0.0.1", 2000}, {"game.example", 28000}};
  // Saving writes the RecentServers section and leaves the Kestrova section's keys as they were.
  SaveRecentServers(file, servers);
  EXPECT_EQ(LoadRecentServers(file), servers);
  const IniFile ini(file);
  EXPECT_EQ(ini.readString("Kestrova", "IP", "-"), "10.0.0.1");
  EXPECT_EQ(ini.readString("RecentServers", "Server2", "-"), "game.example:28000");
  // Server3 reads as empty, not as the default "-".
  EXPECT_EQ(ini.readString("RecentServers", "Server3", "-"), "");
}

TEST(RecentServers, DamagedEntriesAreSkipped) {
  TemporaryFolder folder;
  const auto file = folder.Write("kestrova.ini",
                                 "[RecentServers]\r\n"
                                 "Server1=good:2000\r\n"
                                 "Server2=no port\r\n"
                                 "Server3=\xff\xfe:99999\r\n"
                                 "Server4=GOOD:2000\r\n"
                                 "Server5=other:2001\r\n"
                                 "Server11=late:2000\r\n"
                                 "garbage line without equals\r\n");
  // "no port" and the 99999 port are rejected, GOOD repeats good in another letter case, Server11
  // is not returned, and the line without '=' is ignored; only good and other remain.
  EXPECT_EQ(LoadRecentServers(file), (Servers{{"good", 2000}, {"other", 2001}}));
  // A missing settings file loads as an empty list, not as an error.
  EXPECT_TRUE(LoadRecentServers(folder.Path() / "missing.ini").empty());
}

}  // namespace
}  // namespace kestrova
