// Tests of the saved servers: their section of the settings file read back
// as written, damaged entries skipped and told, and the rest of the file kept.
#include "app/server_list.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "files/ini_file.h"
#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

using testsupport::TemporaryFolder;

// Builds an entry field by field; the defaults of Latin-1, no log file and reconnect on are what
// the damaged-entries test expects of entries whose file gives no encoding or reconnect key.
ServerEntry server(std::string name, std::string host, int port, TextEncoding encoding = TextEncoding::latin1,
                   std::string logFile = "", bool reconnect = true) {
  ServerEntry entry;
  entry.name = std::move(name);
  entry.host = std::move(host);
  entry.port = port;
  entry.encoding = encoding;
  entry.logFile = logFile;
  entry.reconnect = reconnect;
  return entry;
}

TEST(ServerList, WhatIsSavedIsReadBackAndTheRestOfTheFileIsKept) {
  TemporaryFolder folder;
  const auto file = folder.Write("kestrova.ini", "[Kestrova]\r\nIP=10.0.0.1\r\nPort=2000\r\n");
  const std::vector<ServerEntry> servers = {
      server("alpha", "10.0.0.5", 2000, TextEncoding::utf8, "/var/log/alpha.log", false),
      server("Beta west", "::1", 28000, TextEncoding::latin1, "", true),
  };
  SaveServerList(file, servers);

  const LoadedServerList loaded = LoadServerList(file);
  EXPECT_EQ(loaded.servers, servers);
  EXPECT_TRUE(loaded.problems.empty());
  EXPECT_EQ(IniFile(file).readString("Kestrova", "IP", ""), "10.0.0.1");
}

// The first save writes three entries and the second writes one. The load then gives only "c", so
// no entry of the longer list is left behind; an empty list then loads as none.
TEST(ServerList, AShorterListLeavesNoEntryOfTheLongerOneBehind) {
  TemporaryFolder folder;
  const auto file = folder.Path() / "kestrova.ini";
  SaveServerList(file, {server("a", "h1", 1), server("b", "h2", 2), server("c", "h3", 3)});
  SaveServerList(file, {server("c", "h3", 3)});
  EXPECT_EQ(LoadServerList(file).servers, (std::vector<ServerEntry>{server("c", "h3", 3)}));
  SaveServerList(file, {});
  EXPECT_TRUE(LoadServerList(file).servers.empty());
}

// Name2 has an empty name, Name3 an address without a port, and Name4 a port past 65535. Name5 has
// an unknown encoding, Name6 a reconnect that is no boolean, Name7 a name like Name1 but for
// letter case, and Name8 a pipe. Name9 reads "utf-8" as UTF-8 and 0 as reconnect off.
TEST(ServerList, DamagedEntriesAreSkippedAndToldAndTheOthersRead) {
  TemporaryFolder folder;
  const auto file = folder.Write("kestrova.ini",
                                 "[Servers]\r\n"
                                 "Name1=ok\r\nAddress1=h:1\r\n"
                                 "Name2=\r\nAddress2=h:2\r\n"
                                 "Name3=noport\r\nAddress3=h\r\n"
                                 "Name4=bigport\r\nAddress4=h:65536\r\n"
                                 "Name5=enc\r\nAddress5=h:5\r\nEncoding5=EBCDIC\r\n"
                                 "Name6=rec\r\nAddress6=h:6\r\nReconnect6=sometimes\r\n"
                                 "Name7=OK\r\nAddress7=h:7\r\n"
                                 "Name8=pipe|name\r\nAddress8=h:8\r\n"
                                 "Name9=last\r\nAddress9=h:9\r\nEncoding9=utf-8\r\nReconnect9=0\r\n");
  const LoadedServerList loaded = LoadServerList(file);
  EXPECT_EQ(loaded.servers,
            (std::vector<ServerEntry>{server("ok", "h", 1), server("last", "h", 9, TextEncoding::utf8, "", false)}));
  std::vector<std::string> keys;
  // Problems are compared by key only, in file order; their message text is not checked here.
  for (const SettingsProblem& problem : loaded.problems) keys.push_back(problem.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Name2", "Name3", "Name4", "Name5", "Name6", "Name7", "Name8"}));
}

TEST(ServerList, AMissingFileHasNoServers) {
  TemporaryFolder folder;
  // A file that does not exist gives an empty list and no problem.
  const LoadedServerList loaded = LoadServerList(folder.Path() / "missing.ini");
  EXPECT_TRUE(loaded.servers.empty());
  EXPECT_TRUE(loaded.problems.empty());
}

TEST(ServerList, SavingRefusesNamesThatCouldNotBeReadBack) {
  TemporaryFolder folder;
  const auto file = folder.Path() / "kestrova.ini";
  // The lists hold an empty name, a pipe, a tab, and two names that differ only in letter case;
  // each list is refused with invalid_argument.
  for (const std::vector<ServerEntry>& servers :
       std::vector<std::vector<ServerEntry>>{{server("", "h", 1)},
                                             {server("a|b", "h", 1)},
                                             {server("tab\there", "h", 1)},
                                             {server("same", "h", 1), server("SAME", "h", 2)}}) {
    EXPECT_THROW(SaveServerList(file, servers), std::invalid_argument);
  }
  // No file exists afterwards, so each refusal comes before anything is written.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(ServerList, FindsANameWhateverItsLetterCase) {
  const std::vector<ServerEntry> servers = {server("Alpha", "h", 1), server("beta", "h", 2)};
  // The lookup ignores letter case; a name not in the list gives a result that tests false, and
  // that result is never dereferenced here.
  EXPECT_EQ(findServer(servers, "ALPHA")->port, 1);
  EXPECT_EQ(findServer(servers, "beta")->port, 2);
  EXPECT_FALSE(findServer(servers, "gamma"));
}

}  // namespace
}  // namespace kestrova
