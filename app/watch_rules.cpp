// Watch rules: scope, colours and their section of the settings file.
#include "app/watch_rules.h"

#include <exception>

#include "app/conversions.h"
#include "app/recent_servers.h"
#include "files/ini_file.h"
#include "text/text.h"

namespace kestrova {
namespace {

// No value reads back as a line break: it stands for a missing key.
constexpr std::string_view kMissing = "\n";

// Each field name is appended to "Rule<number>" by watchRuleKey, so these strings are part of the
// file format.
constexpr std::string_view kPatternField = "Pattern";
constexpr std::string_view kRegexField = "Regex";
constexpr std::string_view kServerField = "Server";
constexpr std::string_view kColorField = "Color";
constexpr std::string_view kMarkField = "Mark";
constexpr std::string_view kNotifyField = "Notify";

// Returns -1 for anything that is not a hex digit, which parseRgb treats as a failed parse.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the rule of number into rule; false, with the key that is wrong in
// problem, when it cannot be used. missing: the rule has no pattern key.
bool readRule(const IniFile& ini, int number, WatchRule& rule, SettingsProblem& problem, bool& missing) {
  // Yields kMissing for an absent key, so an absent key can be told apart from one present but
  // empty.
  const auto read = [&](std::string_view field) {
    return ini.readString(kWatchRulesSection, watchRuleKey(number, field), kMissing);
  };
  const auto fail = [&](std::string_view field, std::string text) {
    problem = {watchRuleKey(number, field), std::move(text) + "; the rule is skipped."};
    return false;
  };
  const std::string pattern = read(kPatternField);
  // Set before any failure, so the caller can tell a gap in the numbering (no Pattern key) from an
  // empty pattern, which counts as present but bad.
  missing = pattern == kMissing;
  if (missing || pattern.empty()) return fail(kPatternField, "no pattern");
  rule.pattern = pattern;
  // An absent or empty flag keeps the value it had; text parseBoolean rejects reports this field
  // and skips the rule. The || below stops at the first bad flag, in the order Regex, Mark,
  // Notify.
  const auto flag = [&](std::string_view field, bool& value) {
    const std::string text = read(field);
    if (text == kMissing || text.empty()) return true;
    try {
      value = parseBoolean(text);
      return true;
    } catch (const EConvertError& error) {
      return fail(field, error.what());
    }
  };
  bool regex = false;
  if (!flag(kRegexField, regex) || !flag(kMarkField, rule.markTab) || !flag(kNotifyField, rule.notify)) return false;
  rule.kind = regex ? WatchPatternKind::regularExpression : WatchPatternKind::plainText;
  const std::string server = read(kServerField);
  // An empty Server value and an absent one both leave the scope empty, that is, every server.
  if (server != kMissing) rule.scope = server;
  const std::string color = read(kColorField);
  if (color != kMissing && !color.empty()) {
    // An absent or empty Color leaves no colour; any other text must parse, or the rule is
    // skipped.
    rule.color = parseRgb(color);
    if (!rule.color) return fail(kColorField, "'" + color + "' is not a colour (#RRGGBB)");
  }
  return true;
}

}  // namespace

// Checked in order: an empty scope matches every server; an exact, case-sensitive match with the
// server's name; else the scope is read as a server address, whose port must equal and whose host
// must match ignoring case. A scope that is neither yields false.
bool InScope(const WatchRule& rule, const WatchServer& server) {
  if (rule.scope.empty()) return true;
  if (!server.name.empty() && rule.scope == server.name) return true;
  const std::optional<RecentServer> scope = parseRecentServer(rule.scope);
  return scope && scope->port == server.port && equalsIgnoringCase(scope->host, server.host);
}

std::optional<Rgb> parseRgb(std::string_view text) {
  // Exactly seven characters with a leading '#'. Example "#C00000": C0 gives 12*16+0 = 192, then 0
  // and 0, so Rgb{192, 0, 0}.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  int components[3] = {};
  for (int i = 0; i < 3; ++i) {
    const int high = hexDigit(text[1 + 2 * i]);
    const int low = hexDigit(text[2 + 2 * i]);
    if (high < 0 || low < 0) return std::nullopt;
    components[i] = high * 16 + low;
  }
  return Rgb{static_cast<std::uint8_t>(components[0]), static_cast<std::uint8_t>(components[1]),
             static_cast<std::uint8_t>(components[2])};
}

// Example: Rgb{192, 0, 0} gives "#C00000", the inverse of parseRgb for any colour.
std::string rgbText(Rgb color) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "#";
  for (const std::uint8_t component : {color.red, color.green, color.blue}) {
    text += kDigits[component / 16];
    text += kDigits[component % 16];
  }
  return text;
}

// Example: (3, "Color") gives "Rule3Color".
std::string watchRuleKey(int number, std::string_view field) {
  return "Rule" + std::to_string(number) + std::string(field);
}

LoadedWatchRules LoadWatchRules(const std::filesystem::path& file) {
  LoadedWatchRules loaded;
  try {
    const IniFile ini(file);
    const std::string countText = ini.readString(kWatchRulesSection, kWatchRuleCountKey, kMissing);
    // No Count key means no section to speak of: no rules and no problem.
    if (countText == kMissing) return loaded;
    // When Count is a number, last is that number or kMaxWatchRules if it is larger; Count 0 reads
    // no rule. When Count is not a number, up to kMaxWatchRules rules are read, ending at the
    // first without a Pattern key.
    const std::optional<std::int64_t> count = parseDecimal(countText, 0, INT64_MAX);
    int last = kMaxWatchRules;
    if (!count) {
      loaded.problems.push_back(
          {std::string(kWatchRuleCountKey),
           "'" + countText + "' is not a number of rules; the rules are read up to the first missing one."});
    } else if (*count > kMaxWatchRules) {
      loaded.problems.push_back({std::string(kWatchRuleCountKey), countText + " rules are more than " +
                                                                      std::to_string(kMaxWatchRules) + "; the first " +
                                                                      std::to_string(kMaxWatchRules) + " are read."});
    } else {
      last = static_cast<int>(*count);
    }
    for (int number = 1; number <= last; ++number) {
      WatchRule rule;
      SettingsProblem problem;
      bool missing = false;
      if (readRule(ini, number, rule, problem, missing)) {
        loaded.rules.push_back(std::move(rule));
      } else if (missing && !count) {
        break;  // without a count, the rules end at the first gap
      } else {
        loaded.problems.push_back(std::move(problem));
      }
    }
  } catch (const std::exception& error) {
    // An unreadable file has no rules.
    loaded.problems.push_back({std::string(kWatchRuleCountKey), std::string(error.what()) + "; no rule is used."});
  }
  return loaded;
}

void SaveWatchRules(const std::filesystem::path& file, const std::vector<WatchRule>& rules) {
  IniFile ini(file);
  // The old count, only when it parses within 0..kMaxWatchRules; otherwise value_or(0) below
  // empties no stale keys.
  const std::optional<std::int64_t> before =
      parseDecimal(ini.readString(kWatchRulesSection, kWatchRuleCountKey, "0"), 0, kMaxWatchRules);
  const int count = static_cast<int>(rules.size());
  ini.writeString(kWatchRulesSection, kWatchRuleCountKey, std::to_string(count));
  const auto write = [&](int number, std::string_view field, std::string_view value) {
    ini.writeString(kWatchRulesSection, watchRuleKey(number, field), value);
  };
  for (int number = 1; number <= count; ++number) {
    const WatchRule& rule = rules[static_cast<std::size_t>(number - 1)];
    write(number, kPatternField, rule.pattern);
    write(number, kRegexField, rule.kind == WatchPatternKind::regularExpression ? "1" : "0");
    write(number, kServerField, rule.scope);
    write(number, kColorField, rule.color ? rgbText(*rule.color) : "");
    write(number, kMarkField, rule.markTab ? "1" : "0");
    write(number, kNotifyField, rule.notify ? "1" : "0");
  }
  // Rules that were removed leave no pattern behind.
  for (int number = count + 1; number <= static_cast<int>(before.value_or(0)); ++number) {
    // Only keys that exist are emptied, so clearing stale rules adds no new keys; an emptied
    // Pattern reads back as "no pattern".
    for (const std::string_view field :
         {kPatternField, kRegexField, kServerField, kColorField, kMarkField, kNotifyField}) {
      if (ini.readString(kWatchRulesSection, watchRuleKey(number, field), kMissing) != kMissing)
        write(number, field, "");
    }
  }
  ini.updateFile();
}

}  // namespace kestrova
