// Tests of the watch rules' value: scope, colours, and their section of the
// settings file (round trip, damaged entries told and skipped, other
// sections kept, removed rules gone).
#include "app/watch_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "files/ini_file.h"
#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

using testsupport::TemporaryFolder;

// Reads the file in binary mode so its line ends stay as written. Tests use it to look for text in
// the raw file, not only in what the INI reader parses.
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The cases are traced against the server "Game.Example", port 28000, named "alpha". An empty
// scope matches any server. A host:port scope compares the host without regard to case and the
// port exactly. A bare host with no port matches nothing.
TEST(WatchRules, ScopeIsEveryServerOneAddressOrOneName) {
  const WatchServer game{"Game.Example", 28000, "alpha"};
  const struct {
    const char* scope;
    bool inScope;
  } cases[] = {
      {"", true},
      {"game.example:28000", true},  // host without regard to case
      {"GAME.EXAMPLE:28000", true},
      {"game.example:28001", false},
      {"other:28000", false},
      {"alpha", true},
      {"Alpha", false},  // a name is compared as written
      {"beta", false},
      {"game.example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope);
    WatchRule rule;
    rule.pattern = "x";
    rule.scope = c.scope;
    EXPECT_EQ(InScope(rule, game), c.inScope);
  }
  // A name scope needs the server's own name, so a server with an empty name is out of scope even
  // though its host and port are the same.
  WatchRule named;
  named.scope = "alpha";
  EXPECT_FALSE(InScope(named, {"game.example", 28000, ""}));
}

// Only '#' followed by exactly six hex digits of either case is read, with no blanks, short forms
// or colour names. rgbText writes upper-case digits, so {0xC0, 0x0A, 0xFF} becomes "#C00AFF".
TEST(WatchRules, ColoursReadAsHashAndSixHexDigits) {
  EXPECT_EQ(parseRgb("#C00000"), (Rgb{0xC0, 0, 0}));
  EXPECT_EQ(parseRgb("#0a0B0c"), (Rgb{10, 11, 12}));
  for (const char* bad : {"", "#", "C00000", "#C0000", "#C000000", "#G00000", "red", " #C00000"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parseRgb(bad), std::nullopt);
  }
  EXPECT_EQ(rgbText({0xC0, 0x0A, 0xFF}), "#C00AFF");
}

// Between them the four rules set every field: kind, scope of both forms, both flags and colour.
// The last two rules check that blanks and quotes in a pattern survive the file unchanged.
std::vector<WatchRule> SampleRules() {
  WatchRule error;
  error.pattern = "error";
  error.color = Rgb{0xC0, 0, 0};
  WatchRule joined;
  joined.pattern = R"(^\s*(\w+) joined)";
  joined.kind = WatchPatternKind::regularExpression;
  joined.scope = "game.example:28000";
  joined.markTab = true;
  joined.notify = true;
  // Blanks at the ends and quotes around: kept as typed.
  WatchRule quoted;
  quoted.pattern = "\" admin \"";
  quoted.scope = "alpha";
  quoted.notify = true;
  WatchRule spaced;
  spaced.pattern = "  low ammo ";
  spaced.color = Rgb{0, 0x80, 0};
  spaced.markTab = true;
  return {error, joined, quoted, spaced};
}

// An empty problem list after loading shows that every value the save wrote reads back cleanly,
// not only that the rules compare equal.
TEST(WatchRules, SavedInASectionOfTheirOwnAndLoadedBack) {
  TemporaryFolder folder;
  const auto file =
      folder.Write("kestrova.ini", "[Kestrova]\r\nIP=10.0.0.1\r\n; a comment\r\n[RecentServers]\r\nServer1=h:1\r\n");
  const std::vector<WatchRule> rules = SampleRules();
  SaveWatchRules(file, rules);
  const LoadedWatchRules loaded = LoadWatchRules(file);
  EXPECT_EQ(loaded.rules, rules);
  EXPECT_TRUE(loaded.problems.empty());
  const IniFile ini(file);
  EXPECT_EQ(ini.readString("Kestrova", "IP", ""), "10.0.0.1");
  EXPECT_EQ(ini.readString("RecentServers", "Server1", ""), "h:1");
  EXPECT_NE(ReadAll(file).find("; a comment"), std::string::npos);
}

// Saving one rule after four must delete the keys of rules two to four. The raw file's lack of
// "low ammo" checks this, beyond the loaded list.
TEST(WatchRules, RemovedRulesLeaveNoPatternBehind) {
  TemporaryFolder folder;
  const auto file = folder.Path() / "kestrova.ini";
  SaveWatchRules(file, SampleRules());
  const std::vector<WatchRule> fewer = {SampleRules().front()};
  SaveWatchRules(file, fewer);
  EXPECT_EQ(LoadWatchRules(file).rules, fewer);
  EXPECT_EQ(ReadAll(file).find("low ammo"), std::string::npos);
  // Without the count too, the emptied rules are no rules.
  IniFile ini(file);
  // With Count unreadable, the loader reads rules up to the first missing pattern. Leftover Rule2
  // keys would therefore come back as rules had the save only lowered the count.
  ini.writeString("WatchRules", "Count", "many");
  ini.updateFile();
  EXPECT_EQ(LoadWatchRules(file).rules, fewer);
  SaveWatchRules(file, {});
  EXPECT_TRUE(LoadWatchRules(file).rules.empty());
}

// A missing file and a file without the WatchRules section both count as having no rules and give
// no problem.
TEST(WatchRules, NoFileOrNoSectionGivesNoRulesAndNoProblem) {
  TemporaryFolder folder;
  const LoadedWatchRules none = LoadWatchRules(folder.Path() / "missing.ini");
  EXPECT_TRUE(none.rules.empty());
  EXPECT_TRUE(none.problems.empty());
  const LoadedWatchRules other = LoadWatchRules(folder.Write("k.ini", "[Kestrova]\r\nIP=h\r\n"));
  EXPECT_TRUE(other.rules.empty());
  EXPECT_TRUE(other.problems.empty());
}

// Count=7 against six written rules adds a problem for the missing Rule7Pattern. Rules 2 to 5 each
// fail on one key: an empty pattern, a colour not in '#' form, and flag values "often" and
// "perhaps". Each such rule is skipped and reported by that key, while "True" is accepted for
// Notify. That leaves rules 1 and 6 and five problems.
TEST(WatchRules, DamagedRulesAreSkippedAndToldByKey) {
  TemporaryFolder folder;
  const auto file = folder.Write("kestrova.ini",
                                 "[WatchRules]\r\nCount=7\r\n"
                                 "Rule1Pattern=first\r\n"
                                 "Rule2Pattern=\r\n"
                                 "Rule3Pattern=bad colour\r\nRule3Color=purple\r\n"
                                 "Rule4Pattern=bad flag\r\nRule4Mark=often\r\n"
                                 "Rule5Pattern=bad kind\r\nRule5Regex=perhaps\r\n"
                                 "Rule6Pattern=last\r\nRule6Notify=True\r\nRule6Color=#00ff00\r\n");
  const LoadedWatchRules loaded = LoadWatchRules(file);
  ASSERT_EQ(loaded.rules.size(), 2u);
  EXPECT_EQ(loaded.rules[0].pattern, "first");
  EXPECT_EQ(loaded.rules[1].pattern, "last");
  EXPECT_TRUE(loaded.rules[1].notify);
  EXPECT_EQ(loaded.rules[1].color, (Rgb{0, 0xFF, 0}));
  std::vector<std::string> keys;
  for (const SettingsProblem& problem : loaded.problems) {
    keys.push_back(problem.key);
    EXPECT_NE(problem.text.find("the rule is skipped"), std::string::npos) << problem.text;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"Rule2Pattern", "Rule3Color", "Rule4Mark", "Rule5Regex", "Rule7Pattern"}));
  // The second problem belongs to Rule3Color, and its text quotes the value that failed.
  EXPECT_NE(loaded.problems[1].text.find("'purple'"), std::string::npos);
}

// An unreadable Count gives one problem, and rules are read until the first gap. Rules 1 and 2 are
// kept, and Rule4 is never reached because Rule3 is missing.
TEST(WatchRules, ACountThatIsNoNumberOrTooLargeIsToldAndBounded) {
  TemporaryFolder folder;
  const LoadedWatchRules lots = LoadWatchRules(
      folder.Write("a.ini", "[WatchRules]\r\nCount=lots\r\nRule1Pattern=a\r\nRule2Pattern=b\r\nRule4Pattern=d\r\n"));
  ASSERT_EQ(lots.problems.size(), 1u);
  EXPECT_EQ(lots.problems[0].key, "Count");
  ASSERT_EQ(lots.rules.size(), 2u);  // up to the gap
  EXPECT_EQ(lots.rules[1].pattern, "b");

  // A count beyond kMaxWatchRules is reported and cut to that limit. Every rule from 2 up to the
  // limit is then reported missing, so one count problem plus those gaps totals kMaxWatchRules.
  const LoadedWatchRules huge =
      LoadWatchRules(folder.Write("b.ini", "[WatchRules]\r\nCount=2000000000\r\nRule1Pattern=a\r\n"));
  ASSERT_EQ(huge.problems.size(), static_cast<std::size_t>(kMaxWatchRules));  // the count, and 99 missing rules
  EXPECT_EQ(huge.problems[0].key, "Count");
  EXPECT_EQ(huge.rules.size(), 1u);
}

}  // namespace
}  // namespace kestrova
