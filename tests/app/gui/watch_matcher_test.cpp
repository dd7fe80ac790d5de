// Matching received lines against watch rules: plain text with letter case
// ignored in Latin-1 and UTF-8 lines, regular expressions, scope, invalid
// expressions told, and a backtracking expression bounded on a long line.
#include "app/gui/watch_matcher.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/gui/console_search.h"

namespace kestrova::testing {
namespace {

constexpr TextEncoding L = TextEncoding::latin1;
constexpr TextEncoding U = TextEncoding::utf8;

WatchRule Plain(std::string pattern) {
  WatchRule rule;
  rule.pattern = std::move(pattern);
  return rule;
}

WatchRule Regex(std::string pattern) {
  WatchRule rule = Plain(std::move(pattern));
  rule.kind = WatchPatternKind::regularExpression;
  return rule;
}

std::vector<std::size_t> Matched(WatchMatcher& matcher, std::string_view line, TextEncoding encoding) {
  std::vector<std::size_t> matched;
  matcher.Match(line, encoding, [&](std::size_t index) { matched.push_back(index); });
  return matched;
}

bool MatchesOne(const WatchRule& rule, std::string_view line, TextEncoding encoding) {
  WatchMatcher matcher({rule});
  matcher.SetServer({});
  return !Matched(matcher, line, encoding).empty();
}

TEST(WatchMatcher, PlainTextAnywhereInTheLineWithLetterCaseIgnored) {
  const struct {
    const char* name;
    std::string pattern;
    std::string line;
    TextEncoding encoding;
    bool matches;
  } cases[] = {
      {"same case", "error", "Script error in line 4", L, true},
      {"other case", "ERROR", "Script error in line 4", L, true},
      {"mixed case line", "error", "Script ErRoR", U, true},
      {"at the start", "scr", "Script", L, true},
      {"at the end", "ipt", "Script", L, true},
      {"whole line", "script", "SCRIPT", U, true},
      {"absent", "warning", "Script error", L, false},
      {"longer than the line", "Script errors", "Script error", L, false},
      {"regex characters are plain", "a.c", "abc", L, false},
      {"regex characters found as typed", "(x)*", "got (X)* here", L, true},
      // Latin-1 letters fold in a Latin-1 line (the pattern is UTF-8).
      {"Latin-1 letters", "\xC3\xA9t\xC3\xA9", "\xC9T\xC9 chaud", L, true},
      // Non-ASCII letters fold in a UTF-8 line.
      {"UTF-8 letters", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89 chaud", U, true},
      {"Cyrillic", "\xD0\xB8\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA", "\xD0\x98\xD0\x93\xD0\xA0\xD0\x9E\xD0\x9A 3", U, true},
      {"a character Latin-1 lacks is in no Latin-1 line", "\xE2\x82\xAC", "\x80 5", L, false},
      {"the same in a UTF-8 line", "\xE2\x82\xAC", "price \xE2\x82\xAC 5", U, true},
      {"ASCII pattern in a UTF-8 line with other letters", "joined", "\xC3\x89lise JOINED", U, true},
      // A UTF-8 pattern is not taken as its bytes in a Latin-1 line.
      {"UTF-8 bytes are not Latin-1 text", "\xC3\xA9", "\xC3\xA9", L, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MatchesOne(Plain(c.pattern), c.line, c.encoding), c.matches);
  }
}

// Every pair of Latin-1 characters: a one-character rule matches a
// one-character line exactly when Find's folds make them equal, line by
// line and with the lines of a block together.
TEST(WatchMatcher, Latin1LettersFoldAsFindFoldsThem) {
  const std::array<unsigned char, 256>& folds = Latin1CaseFolds();
  std::vector<std::string> texts;
  for (int c = 1; c < 256; ++c) {
    if (c != '\n' && c != '\r') texts.emplace_back(1, static_cast<char>(c));
  }
  std::vector<WatchMatcher::Line> block;
  for (const std::string& text : texts) block.push_back({text, L});
  for (const std::string& pattern : texts) {
    const auto p = static_cast<unsigned char>(pattern[0]);
    WatchMatcher matcher({Plain(QString(QChar(p)).toStdString())});
    matcher.SetServer({});
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const auto c = static_cast<unsigned char>(texts[i][0]);
      const bool equal = folds[c] == folds[p];
      if (equal) expected.push_back(i);
      ASSERT_EQ(!Matched(matcher, texts[i], L).empty(), equal) << int{p} << " / " << int{c};
    }
    std::vector<std::size_t> together;
    for (const auto& [line, rule] : matcher.MatchLines(block)) together.push_back(line);
    ASSERT_EQ(together, expected) << int{p};
  }
}

// A block's lines matched together find what each line alone finds: no
// match across a line break, ^ and $ at each line, each line once.
TEST(WatchMatcher, TheLinesOfABlockMatchTogetherAsEachAlone) {
  WatchMatcher matcher({Plain("error"), Regex(R"(error\s+code)"), Regex("^game:"), Regex("done$"), Regex(R"([^x]+)"),
                        Plain("\xC3\xA9t\xC3\xA9")});
  matcher.SetServer({});
  const struct {
    const char* name;
    std::vector<WatchMatcher::Line> lines;
  } cases[] = {
      {"Latin-1",
       {{"an error", L},
        {"code 4", L},
        {"Game: error error code 5", L},
        {"not a game: done", L},
        {"done later", L},
        {"xxx", L},
        {"\xC9T\xC9", L},
        {"", L}}},
      {"UTF-8 of ASCII only", {{"error", U}, {"code", U}, {"GAME: done", U}}},
      {"UTF-8 with other letters", {{"\xC3\x89T\xC3\x89 error", U}, {"code", U}, {"game: done", U}}},
      {"both encodings", {{"\xC9t\xE9 error", L}, {"code", U}, {"game: \xC3\xA9t\xC3\xA9 done", U}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::size_t, std::size_t>> alone;
    for (std::size_t line = 0; line < c.lines.size(); ++line) {
      for (const std::size_t rule : Matched(matcher, c.lines[line].text, c.lines[line].encoding)) {
        alone.emplace_back(line, rule);
      }
    }
    EXPECT_EQ(matcher.MatchLines(c.lines), alone);
    EXPECT_FALSE(alone.empty());
  }
}

// The block's search tries many places at once: a pattern is found at
// every place in a line and in every line of a block, near the ends too,
// and only where it is whole (first and last byte alone are not enough).
TEST(WatchMatcher, APatternIsFoundAtEveryPlaceOfABlock) {
  for (const std::string pattern : {"ab", "abc", "error", "a-long-pattern-of-33-characters!!"}) {
    WatchMatcher matcher({Plain(pattern)});
    matcher.SetServer({});
    for (std::size_t length : {pattern.size(), pattern.size() + 1, std::size_t{17}, std::size_t{40}}) {
      std::vector<std::string> texts;
      std::vector<std::size_t> expected;
      for (std::size_t at = 0; at + pattern.size() <= length; ++at) {
        // Filler that starts and ends as the pattern does, without holding it.
        std::string near = pattern;
        near[near.size() / 2] = '#';
        std::string text(length, '.');
        text.replace(0, std::min(near.size(), length), near.substr(0, std::min(near.size(), length)));
        texts.push_back(text);
        text = std::string(length, '.');
        text.replace(at, pattern.size(), pattern);
        expected.push_back(texts.size());
        texts.push_back(text);
      }
      std::vector<WatchMatcher::Line> block;
      for (const std::string& text : texts) block.push_back({text, L});
      std::vector<std::size_t> found;
      for (const auto& [line, rule] : matcher.MatchLines(block)) found.push_back(line);
      EXPECT_EQ(found, expected) << pattern << " in lines of " << length;
    }
  }
}

TEST(WatchMatcher, RegularExpressionsWithLetterCaseIgnored) {
  const struct {
    std::string pattern;
    std::string line;
    TextEncoding encoding;
    bool matches;
  } cases[] = {
      {R"(^\w+ joined the game$)", "Bolt joined the game", L, true},
      {R"(^\w+ joined the game$)", "xx Bolt joined the game!", L, false},
      {"JOINED", "Bolt joined", L, true},
      {"(?-i)JOINED", "Bolt joined", L, false},
      {R"(ping \d{3,} ms)", "client 3 ping 412 ms", L, true},
      {R"(ping \d{3,} ms)", "client 3 ping 41 ms", L, false},
      {"a.c", "abc", U, true},
      {"^\xC3\xA9l", "\xC3\x89lise", U, true},
      {"^\xC3\xA9l", "\xC9lise", L, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern + " / " + c.line);
    EXPECT_EQ(MatchesOne(Regex(c.pattern), c.line, c.encoding), c.matches);
  }
}

TEST(WatchMatcher, EveryMatchingRuleInOrder) {
  WatchMatcher matcher({Plain("bolt"), Regex("^game:"), Plain("mortar"), Plain("ghost")});
  matcher.SetServer({});
  EXPECT_EQ(Matched(matcher, "Game: Bolt destroyed a turret with a mortar", L), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_TRUE(Matched(matcher, "Physics: 312 bodies", L).empty());
}

TEST(WatchMatcher, OnlyRulesWhoseScopeTakesTheServer) {
  WatchRule everywhere = Plain("error");
  WatchRule alpha = Plain("error");
  alpha.scope = "alpha";
  WatchRule local = Plain("error");
  local.scope = "127.0.0.1:2000";
  WatchMatcher matcher({everywhere, alpha, local});
  EXPECT_FALSE(matcher.Active());  // no server yet
  matcher.SetServer({"127.0.0.1", 2000, ""});
  EXPECT_EQ(Matched(matcher, "error", L), (std::vector<std::size_t>{0, 2}));
  matcher.SetServer({"10.0.0.5", 2000, "alpha"});
  EXPECT_EQ(Matched(matcher, "error", L), (std::vector<std::size_t>{0, 1}));
  WatchMatcher scoped({alpha});
  scoped.SetServer({"127.0.0.1", 2000, ""});
  EXPECT_FALSE(scoped.Active());
}

TEST(WatchMatcher, AnInvalidExpressionIsToldAndMatchesNothing) {
  WatchMatcher matcher({Plain("ok"), Regex("(unclosed"), Regex("fine")});
  ASSERT_EQ(matcher.Problems().size(), 1u);
  EXPECT_NE(matcher.Problems()[0].find("Watch rule 2"), std::string::npos) << matcher.Problems()[0];
  EXPECT_NE(matcher.Problems()[0].find("(unclosed"), std::string::npos);
  // The offset is the user's pattern's, not that of what is put in front of it.
  EXPECT_NE(matcher.Problems()[0].find("offset 9"), std::string::npos) << matcher.Problems()[0];
  matcher.SetServer({});
  EXPECT_EQ(Matched(matcher, "ok fine (unclosed", L), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(WatchMatcher::RegexProblem("fine"), "");
  EXPECT_NE(WatchMatcher::RegexProblem("[a-"), "");
}

TEST(WatchMatcher, ABacktrackingExpressionGivesUpOnALine) {
  // The first branch tries 2^22 ways to split the a's before the second one
  // may match: more work than a line is given, so the line counts as not
  // matching (PCRE2's own limit, 10^7 steps, would let it match after tens
  // of milliseconds). The next line is matched as usual.
  WatchMatcher matcher({Regex("^(a+)+c|^a+d"), Plain("aaa")});
  matcher.SetServer({});
  const std::string hostile = std::string(22, 'a') + "d";
  EXPECT_EQ(Matched(matcher, hostile, L), (std::vector<std::size_t>{1}));
  EXPECT_EQ(Matched(matcher, "aaad", U), (std::vector<std::size_t>{0, 1}));
  // A pattern that could never end on a long line ends all the same.
  WatchMatcher endless({Regex("(a+)+$")});
  endless.SetServer({});
  EXPECT_TRUE(Matched(endless, std::string(4000, 'a') + "!", L).empty());
}

TEST(WatchMatcher, AnEmptyPatternMatchesNothing) {
  WatchMatcher matcher({Plain("")});
  matcher.SetServer({});
  EXPECT_FALSE(matcher.Active());
  EXPECT_TRUE(Matched(matcher, "anything", L).empty());
}

}  // namespace
}  // namespace kestrova::testing

namespace kestrova::testing {
namespace {

// An expression runs only on the lines that hold text every match of it
// holds. Lines made at random from pieces that make each expression match
// in many ways (letter case, counts, optional parts, classes) match in a
// block exactly where the expression matches the line alone; expressions
// whose text cannot be read safely (escapes with codes, POSIX classes,
// alternatives) still match.
TEST(WatchMatcher, ExpressionsMatchTheLinesTheyMatchAloneWhateverTheirTextHolds) {
  const std::vector<std::string> patterns = {"colou?r",
                                             "ab{2}c",
                                             "x{10}",
                                             "k+ills",
                                             R"(\.cfg$)",
                                             "[]x]yz",
                                             R"(Game: \w+ destroyed)",
                                             R"(ping \d{3,} ms)",
                                             "(abc)?def",
                                             R"(a\*b)",
                                             R"(\x41bc)",
                                             "[[:digit:]]+ kills",
                                             "ab*c",
                                             "^err",
                                             "c\xC3\xA9t",
                                             "(?i)CaT",
                                             "z(?:q|w)z",
                                             R"(\Qa.b\E)",
                                             R"(\ bc)",
                                             "(?:banned|timed out|crash)",
                                             "kil+s|ping",
                                             "zq|",
                                             "(?:x{2}|yz)",
                                             "ab|(c)d",
                                             "(?:q|w)z",
                                             "e\\.g"};
  const std::vector<std::string> pieces = {"a",
                                           "b",
                                           "c",
                                           "x",
                                           "y",
                                           "z",
                                           "A",
                                           "B",
                                           "C",
                                           ".",
                                           "cfg",
                                           ".CFG",
                                           "colour",
                                           "COLOR",
                                           "kills",
                                           "KkILLS",
                                           "Game: ",
                                           "gAmE: ",
                                           "destroyed",
                                           "ping ",
                                           "123",
                                           "99",
                                           " ms",
                                           " ",
                                           "]",
                                           "*",
                                           "abbc",
                                           "xxxxxxxxxx",
                                           "XXXXXXXXX",
                                           "def",
                                           "abc",
                                           "zqz",
                                           "zwz",
                                           "a.b",
                                           "err",
                                           "Err",
                                           "e.g",
                                           "\xC9",
                                           "\xE9",
                                           "cat",
                                           "1",
                                           "ab",
                                           "bc",
                                           "xyz",
                                           "]YZ",
                                           "Game: bolt destroyed",
                                           "GAME: x destroyed",
                                           "ping 123 ms",
                                           "PING 9999 MS",
                                           "a*b",
                                           "12 kills",
                                           "BANNED",
                                           "timed out",
                                           "Crash",
                                           "xx",
                                           "qz",
                                           "wz",
                                           "c\xE9t",
                                           "C\xC9T"};
  std::vector<WatchRule> rules;
  for (const std::string& pattern : patterns) rules.push_back(Regex(pattern));
  WatchMatcher matcher(rules);
  matcher.SetServer({});
  std::uint32_t state = 12345;
  const auto random = [&](std::uint32_t below) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % below;
  };
  std::vector<int> matches(patterns.size(), 0);
  for (const TextEncoding encoding : {L, U}) {
    for (int block = 0; block < 40; ++block) {
      std::vector<std::string> texts;
      for (int line = 0; line < 50; ++line) {
        std::string text;
        const std::uint32_t count = random(8);
        for (std::uint32_t i = 0; i < count; ++i) {
          std::string piece = pieces[random(static_cast<std::uint32_t>(pieces.size()))];
          // UTF-8 blocks of ASCII only, as most servers send.
          if (encoding == U && static_cast<unsigned char>(piece[0]) >= 0x80) continue;
          text += piece;
        }
        texts.push_back(std::move(text));
      }
      std::vector<WatchMatcher::Line> lines;
      for (const std::string& text : texts) lines.push_back({text, encoding});
      std::vector<std::pair<std::size_t, std::size_t>> alone;
      for (std::size_t line = 0; line < texts.size(); ++line) {
        const QString subject = encoding == U ? QString::fromUtf8(texts[line].data(), texts[line].size())
                                              : QString::fromLatin1(texts[line].data(), texts[line].size());
        for (std::size_t rule = 0; rule < patterns.size(); ++rule) {
          const QRegularExpression expression(QString::fromUtf8(patterns[rule].data(), patterns[rule].size()),
                                              QRegularExpression::CaseInsensitiveOption);
          if (expression.match(subject).hasMatch()) alone.emplace_back(line, rule);
        }
      }
      ASSERT_EQ(matcher.MatchLines(lines), alone) << "block " << block;
      for (const auto& [line, rule] : alone) ++matches[rule];
    }
  }
  // Every expression matched somewhere, or the comparison proves little.
  for (std::size_t rule = 0; rule < patterns.size(); ++rule) EXPECT_GT(matches[rule], 0) << patterns[rule];
}

}  // namespace
}  // namespace kestrova::testing
