// The watch rules made ready for matching: received lines are tested against them, each in its own encoding.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/watch_rules.h"
#include "text/text.h"

namespace kestrova {

// The rules in their matching form. Plain text is compared as the console's
// Find compares with letter case ignored (a Latin-1 line byte by byte through
// Latin-1's letters, a UTF-8 line by Unicode's simple case folding), with
// no regular expression engine involved. A regular expression runs in PCRE2
// (QRegularExpression, JIT-compiled), letter case ignored, ^ and $ at the
// line's start and end, with its work bounded (kRegexMatchLimit): a pattern
// that would backtrack without end on some line gives up on that line,
// which then does not match, instead of holding the window.
//
// The lines a block brings are matched together (MatchLines): they are
// joined by line feeds and folded once, each plain rule is one substring
// search through them and each expression one search from match to match,
// so a rule costs little for the lines it does not match. A match found
// across a line feed is checked on its first line alone. Main thread or any
// one thread.
class WatchMatcher {
 public:
  // The most backtracking steps a regular expression may take on one line
  // (PCRE2's match limit): far above what a sound pattern needs on a
  // console line, and still a fraction of a millisecond's work.
  static constexpr int kRegexMatchLimit = 100000;

  // Matches nothing.
  WatchMatcher() = default;
  // A rule whose regular expression is not valid matches nothing and is told
  // in Problems().
  explicit WatchMatcher(std::vector<WatchRule> rules);

  const std::vector<WatchRule>& Rules() const { return rules_; }
  // One line for each rule that cannot match: "Watch rule 2, regular
  // expression \"(\": missing closing parenthesis at offset 1."
  const std::vector<std::string>& Problems() const { return problems_; }

  // The rules applied from now on: those whose scope takes server.
  void SetServer(const WatchServer& server);
  // Whether any rule applies.
  bool Active() const { return !inScope_.empty(); }

  // Calls matched(index) for every rule in scope (index into Rules()) that
  // matches line, in the rules' order.
  template <typename Matched>
  void Match(std::string_view line, TextEncoding encoding, Matched&& matched) {
    if (inScope_.empty()) return;
    Prepare(line, encoding);
    for (const std::size_t index : inScope_) {
      if (Matches(compiled_[index], line, encoding)) matched(index);
    }
  }

  // One line to match: its text and the encoding it is in.
  struct Line {
    std::string_view text;
    TextEncoding encoding = TextEncoding::latin1;
  };
  // Which rules in scope match which of lines: (line, rule) pairs, ordered
  // by line and then by rule; valid until the next call.
  const std::vector<std::pair<std::size_t, std::size_t>>& MatchLines(std::span<const Line> lines);

  // The regular expression check alone, for the rule editor: an empty
  // text when pattern compiles, else what is wrong with it.
  static std::string RegexProblem(const std::string& pattern);

 private:
  struct Compiled {
    WatchPatternKind kind = WatchPatternKind::plainText;
    bool usable = false;
    // Plain text, folded: as a Latin-1 line holds it (none when it has a
    // character Latin-1 lacks), as an ASCII-only UTF-8 line holds it (none
    // when its folded form is not ASCII), and as code points.
    std::optional<std::string> latin1;
    std::optional<std::string> ascii;
    std::u32string codePoints;
    QRegularExpression regex;
    // The same for lines joined by line feeds: ^ and $ at each line.
    QRegularExpression joinedRegex;
    // Folded texts one of which every match of the expression holds;
    // empty: none known.
    std::vector<std::string> literals;
  };

  // Folds line for the plain rules and forgets its QString form.
  void Prepare(std::string_view line, TextEncoding encoding);
  bool Matches(const Compiled& rule, std::string_view line, TextEncoding encoding);
  // MatchLines' parts: each line on its own (the lines are in both
  // encodings), and the joined lines' searches.
  void MatchEach(std::span<const Line> lines, WatchPatternKind kind, std::size_t from = 0);
  void MatchOneEach(std::size_t rule, std::span<const Line> lines, std::size_t from);
  void FindPlain(std::span<const Line> lines, TextEncoding encoding);
  void FindRegex(std::size_t rule, std::span<const Line> lines, std::size_t from);
  // The line of joined_ that position lies in.
  std::size_t LineAt(std::size_t position) const;

  std::vector<WatchRule> rules_;
  std::vector<Compiled> compiled_;
  std::vector<std::string> problems_;
  std::vector<std::size_t> inScope_;
  bool anyPlain_ = false;
  // The line being matched, folded: as bytes (Latin-1, or UTF-8 of ASCII
  // only), or as code points (other UTF-8); and as a QString once a regular
  // expression needs it.
  std::string foldedBytes_;
  std::u32string foldedCodePoints_;
  bool lineAscii_ = true;
  QString lineText_;
  bool lineTextMade_ = false;
  // MatchLines: the lines joined (each followed by a line feed), where each
  // starts in it (and so in joinedText_ when joined_ is ASCII or Latin-1),
  // joined_ folded, and what was found.
  std::string joined_;
  std::vector<std::size_t> starts_;
  std::string joinedFolded_;
  // The lines of a block that hold an expression's known text.
  std::vector<char> candidates_;
  QString joinedText_;
  std::vector<std::pair<std::size_t, std::size_t>> found_;
};

}  // namespace kestrova
