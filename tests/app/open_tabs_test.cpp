// Tests of the open tabs' section: read back as written, shorter lists blank
// the longer list's keys, damaged entries skipped, the rest of the file kept.
#include "app/open_tabs.h"

#include <gtest/gtest.h>

#include "files/ini_file.h"
#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

using testsupport::TemporaryFolder;

TEST(OpenTabs, WhatIsSavedIsReadBackAndTheRestOfTheFileIsKept) {
  TemporaryFolder folder;
  const auto file = folder.Write("kestrova.ini", "[Kestrova]\r\nIP=10.0.0.1\r\n[Servers]\r\nName1=alpha\r\n");
  const OpenTabs tabs{{{"alpha", "10.0.0.5", 2000}, {"", "::1", 28000}, {"", "game.example", 2001}}, 1};
  SaveOpenTabs(file, tabs);

  EXPECT_EQ(LoadOpenTabs(file), tabs);
  const IniFile ini(file);
  EXPECT_EQ(ini.readString("Kestrova", "IP", "-"), "10.0.0.1");
  EXPECT_EQ(ini.readString("Servers", "Name1", "-"), "alpha");
}

TEST(OpenTabs, AShorterListLeavesNothingOfTheLongerOne) {
  TemporaryFolder folder;
  const auto file = folder.Path() / "kestrova.ini";
  SaveOpenTabs(file, {{{"alpha", "10.0.0.5", 2000}, {"beta", "10.0.0.6", 2000}, {"", "10.0.0.7", 2000}}, 2});
  const OpenTabs fewer{{{"", "10.0.0.9", 2002}}, 0};
  SaveOpenTabs(file, fewer);

  EXPECT_EQ(LoadOpenTabs(file), fewer);
  const IniFile ini(file);
  for (const char* key : {"Server2", "Address2", "Server3", "Address3"}) {
    EXPECT_EQ(ini.readString("Tabs", key, ""), "") << key;
  }
  SaveOpenTabs(file, {});
  EXPECT_EQ(LoadOpenTabs(file), OpenTabs{});
}

TEST(OpenTabs, DamagedEntriesAreSkippedAndCurrentFollowsTheTabsKept) {
  struct Case {
    const char* section;
    OpenTabs expected;
  };
  const Case cases[] = {
      // The second tab names nothing usable: the third becomes the second.
      {"Count=3\r\nCurrent=3\r\nAddress1=a:1\r\nAddress2=no port\r\nAddress3=c:3\r\n",
       {{{"", "a", 1}, {"", "c", 3}}, 1}},
      // A name alone is enough (the server list has the rest).
      {"Count=1\r\nCurrent=1\r\nServer1=alpha\r\nAddress1=\r\n", {{{"alpha", "", 0}}, 0}},
      // Current past the end, or no number: the first tab.
      {"Count=2\r\nCurrent=9\r\nAddress1=a:1\r\nAddress2=b:2\r\n", {{{"", "a", 1}, {"", "b", 2}}, 0}},
      {"Count=1\r\nCurrent=x\r\nAddress1=a:1\r\n", {{{"", "a", 1}}, 0}},
      // A port out of range, a count that is no number.
      {"Count=1\r\nAddress1=a:70000\r\n", {}},
      {"Count=-1\r\nAddress1=a:1\r\n", {}},
      {"Count=99999999999\r\nAddress1=a:1\r\n", {}},
  };
  for (const Case& c : cases) {
    TemporaryFolder folder;
    const auto file = folder.Write("kestrova.ini", std::string("[Tabs]\r\n") + c.section);
    EXPECT_EQ(LoadOpenTabs(file), c.expected) << c.section;
  }
}

TEST(OpenTabs, AMissingFileHasNoTabs) {
  TemporaryFolder folder;
  EXPECT_EQ(LoadOpenTabs(folder.Path() / "none.ini"), OpenTabs{});
}

}  // namespace
}  // namespace kestrova
