// Watch rules: what to look for in received lines and what to do on a match, kept in a section of the settings file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/console_lines.h"
#include "app/settings.h"

namespace kestrova {

// How a rule's pattern is read.
enum class WatchPatternKind {
  plainText,         // the text anywhere in the line, letter case ignored
  regularExpression  // a Perl-style regular expression, letter case ignored
};

// One rule: a line that matches pattern, received from a server in scope,
// is coloured, marks its tab and/or raises a desktop notification.
struct WatchRule {
  // Never empty in a rule that is used. UTF-8.
  std::string pattern;
  WatchPatternKind kind = WatchPatternKind::plainText;
  // Empty: every server. Else one server: "host:port" (host compared without
  // regard to letter case), or the name of a saved server.
  std::string scope;
  // The colour the line takes; none: the line keeps its own.
  std::optional<Rgb> color;
  bool markTab = false;
  bool notify = false;

  friend bool operator==(const WatchRule&, const WatchRule&) = default;
};

// The server a console shows, as a rule's scope is compared with it.
struct WatchServer {
  std::string host;
  int port = 0;
  // Its name in the server list; empty when it has none.
  std::string name;
};

// Whether rule applies to lines from server. Any thread.
bool InScope(const WatchRule& rule, const WatchServer& server);

// "#RRGGBB" (hex digits in either case) as a colour; nothing for any other
// text. Any thread.
std::optional<Rgb> parseRgb(std::string_view text);
// "#RRGGBB" with capital hex digits. Any thread.
std::string rgbText(Rgb color);

// The section and its keys:
//   [WatchRules]
//   Count=2
//   Rule1Pattern=error          (the pattern; a rule without one is skipped)
//   Rule1Regex=0                ("1": a regular expression)
//   Rule1Server=                (empty: every server; host:port or a name)
//   Rule1Color=#C00000          (empty: no colour)
//   Rule1Mark=1                 (mark the tab)
//   Rule1Notify=0               (a desktop notification)
// A reader that knows only the section Kestrova passes them by.
inline constexpr std::string_view kWatchRulesSection = "WatchRules";
inline constexpr std::string_view kWatchRuleCountKey = "Count";
// The most rules read from a file; a Count above is cut to it (and told).
inline constexpr int kMaxWatchRules = 100;

// The key of a field of rule number (from 1): "Rule<number><field>".
std::string watchRuleKey(int number, std::string_view field);

// What a load found: the rules that could be read, in file order, and each
// key that made a rule be skipped (or the count be cut), with what was wrong.
struct LoadedWatchRules {
  std::vector<WatchRule> rules;
  std::vector<SettingsProblem> problems;
};

// Reads the rules of file. A missing file or section gives no rules and no
// problem. A rule whose pattern is missing or empty, whose colour is not
// "#RRGGBB" or whose flags are not booleans is skipped and told (the first
// bad key of it); the other rules are read all the same. A Count that is not
// a number is told and rules are read while Rule<n>Pattern keys follow each
// other. Regular expressions are not checked here. Never raises. Main thread.
LoadedWatchRules LoadWatchRules(const std::filesystem::path& file);

// Writes rules (Count and each rule's keys), keeping everything else the
// file holds; the keys of rules past the new count are emptied. Raises
// EIniFileError "Unable to write to <file>" when the file cannot be written.
// Main thread.
void SaveWatchRules(const std::filesystem::path& file, const std::vector<WatchRule>& rules);

}  // namespace kestrova
