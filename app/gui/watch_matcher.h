// The watch rules made ready for matching: received lines are tested against them, each in its own encoding.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/watch_rules.h"
#include "text/text.h"

namespace kestrova {

// The rules in their matching form. Plain text is compared as the console's
// Find compares with letter case ignored (a Latin-1 line byte by byte through
// Latin-1's letters, a UTF-8 line by Unicode's simple case folding): each
// line is folded once, then every plain rule is one substring search in it,
// with no regular expression engine involved. A regular expression runs in
// PCRE2 (QRegularExpression, JIT-compiled), letter case ignored, with its
// work on one line bounded (kRegexMatchLimit): a pattern that would
// backtrack without end on some line gives up on that line, which then does
// not match, instead of holding the window. Main thread or any one thread.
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
  };

  // Folds line for the plain rules and forgets its QString form.
  void Prepare(std::string_view line, TextEncoding encoding);
  bool Matches(const Compiled& rule, std::string_view line, TextEncoding encoding);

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
};

}  // namespace kestrova
