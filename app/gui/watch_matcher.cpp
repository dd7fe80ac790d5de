// The watch rules in their matching form: folded plain text, bounded regular expressions.
#include "app/gui/watch_matcher.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>

#include "app/gui/console_search.h"
#include "text/utf8.h"

namespace kestrova {
namespace {

// Put in front of every regular expression: PCRE2 then gives up on a line
// after that many steps (the JIT counts them its own way, to the same end).
const QString& LimitPrefix() {
  static const QString prefix = QStringLiteral("(*LIMIT_MATCH=%1)").arg(WatchMatcher::kRegexMatchLimit);
  return prefix;
}

QRegularExpression MakeRegex(const std::string& pattern,
                             QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption) {
  QRegularExpression regex(LimitPrefix() + QString::fromStdString(pattern),
                           options | QRegularExpression::CaseInsensitiveOption);
  if (regex.isValid()) regex.optimize();
  return regex;
}

// The lines are made into QStrings here, so they are valid UTF-16: PCRE2
// need not check the whole subject again at every search from an offset.
constexpr QRegularExpression::MatchOptions kTrustedText = QRegularExpression::DontCheckSubjectStringMatchOption;

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// text (UTF-8) as folded code points; a byte that belongs to no sequence
// stays a code of its own.
void FoldUtf8(std::string_view text, std::u32string& folded) {
  folded.clear();
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8CharacterLength(text, at);
    folded.push_back(CaseFolded(Utf8CharacterCode(text, at, length)));
    at += length;
  }
}

void FoldAscii(std::string_view text, std::string& folded) {
  folded.resize(text.size());
  std::transform(text.begin(), text.end(), folded.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
}

// Latin-1's letters to lower case, as Latin1CaseFolds() has them: A to Z
// and À to Þ (but ×) are 32 below their small forms. Branch-free, so that
// the compiler folds many bytes at once.
inline unsigned char FoldedLatin1(unsigned char c) {
  const unsigned capital =
      static_cast<unsigned>(static_cast<unsigned char>(c - 'A') < 26) |
      (static_cast<unsigned>(static_cast<unsigned char>(c - 0xC0) < 31) & static_cast<unsigned>(c != 0xD7));
  return static_cast<unsigned char>(c + (capital << 5));
}

// Vectorised: the fold runs over every byte a flood brings.
__attribute__((optimize("tree-vectorize"))) void FoldLatin1(std::string_view text, std::string& folded) {
  folded.resize(text.size());
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  auto* out = reinterpret_cast<unsigned char*>(folded.data());
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = FoldedLatin1(in[i]);
}

// Where pattern first occurs in text from from on; npos when it does not.
// Sixteen places are tried at once for the pattern's first and last byte
// (GCC's vector types, SIMD where the target has it); only where both agree
// are the bytes between compared. Much faster than a byte-by-byte search
// for the text a flood brings, where a pattern's first letter is common.
std::size_t Find(std::string_view text, std::size_t from, std::string_view pattern) {
  using Bytes = signed char __attribute__((vector_size(16)));
  const std::size_t length = pattern.size();
  if (length < 2 || text.size() < length) return text.find(pattern, from);
  Bytes first;
  Bytes last;
  for (int lane = 0; lane < 16; ++lane) {
    first[lane] = static_cast<signed char>(pattern.front());
    last[lane] = static_cast<signed char>(pattern.back());
  }
  std::size_t at = from;
  for (; at + length - 1 + 16 <= text.size(); at += 16) {
    Bytes starts;
    Bytes ends;
    std::memcpy(&starts, text.data() + at, 16);
    std::memcpy(&ends, text.data() + at + length - 1, 16);
    const Bytes both = (starts == first) & (ends == last);
    std::uint64_t halves[2];
    std::memcpy(halves, &both, 16);
    if ((halves[0] | halves[1]) == 0) continue;
    for (std::size_t lane = 0; lane < 16; ++lane) {
      if (both[lane] != 0 && std::memcmp(text.data() + at + lane + 1, pattern.data() + 1, length - 2) == 0) {
        return at + lane;
      }
    }
  }
  return text.find(pattern, at);
}

// The runs of known characters read so far from an expression, and the
// longest of them.
class LiteralRuns {
 public:
  // c stands for itself in the expression.
  void Add(char c) {
    run_.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    lastAdded_ = true;
  }
  // What follows need not come right after the run.
  void End() {
    if (run_.size() > best_.size()) best_ = run_;
    run_.clear();
    lastAdded_ = false;
  }
  // A quantifier that allows none: the character just added may be absent.
  void EndOptional() {
    if (lastAdded_ && !run_.empty()) run_.pop_back();
    End();
  }
  std::string Longest() {
    End();
    return best_;
  }

 private:
  std::string best_, run_;
  bool lastAdded_ = false;
};

// Where the class that opens at pattern[open] ('[') closes (a ']' right
// after [ or [^ is a member; escapes skipped); pattern.size() when never.
std::size_t ClassEnd(std::string_view pattern, std::size_t open) {
  std::size_t at = open + 1;
  if (at < pattern.size() && pattern[at] == '^') ++at;
  if (at < pattern.size() && pattern[at] == ']') ++at;
  while (at < pattern.size() && pattern[at] != ']') at += pattern[at] == '\\' ? 2 : 1;
  return std::min(at, pattern.size());
}

bool Printable(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x7F;
}

// Text that every match of the expression pattern holds, in lower case
// (ASCII letters, digits, blanks and punctuation only); empty when none is
// found. Read cautiously: only characters outside any group or class
// count, a character a quantifier may leave out does not, and a pattern
// with an alternative, an option setting, a verb, a quoted part or a POSIX
// class gives none. A line without this text cannot match, so the
// expression need not be run on it.
std::string RequiredLiteral(std::string_view pattern) {
  for (const std::string_view unread : {"|", "(?", "(*", "\\Q", "[:", "[=", "[."}) {
    if (pattern.find(unread) != std::string_view::npos) return {};
  }
  LiteralRuns runs;
  int depth = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (++i >= pattern.size()) return {};
      const char escaped = pattern[i];
      if (std::isalnum(static_cast<unsigned char>(escaped))) {
        // A class or an assertion of one letter ends the run; an escape
        // that takes more (a code, a property, a back-reference) is not
        // read at all.
        if (std::string_view("dDwWsSbBhHvVRAZzG").find(escaped) == std::string_view::npos) return {};
        runs.End();
      } else if (depth == 0 && Printable(escaped)) {
        runs.Add(escaped);
      } else {
        runs.End();
      }
    } else if (c == '{') {
      // A count: the character before may be left out, and its digits are
      // no text of the match.
      runs.EndOptional();
      i = std::min(pattern.find('}', i), pattern.size());
    } else if (c == '[') {
      runs.End();
      i = ClassEnd(pattern, i);
    } else if (c == '(' || c == ')') {
      runs.End();
      depth = std::max(0, depth + (c == '(' ? 1 : -1));
    } else if (c == '?' || c == '*') {
      runs.EndOptional();
    } else if (depth == 0 && Printable(c) && c != '+' && c != '.' && c != '^' && c != '$' && c != '}') {
      runs.Add(c);
    } else {
      // '+' keeps the character before, but what follows need not be next
      // to it; so does anything else that is not known text.
      runs.End();
    }
  }
  return runs.Longest();
}

// The alternatives of pattern at its top level (outside groups and
// classes), with one group "(?:...)" around the whole taken off first;
// nothing when an escape or class makes the split unsafe to read.
std::optional<std::vector<std::string_view>> TopLevelAlternatives(std::string_view pattern) {
  if (pattern.size() > 4 && pattern.substr(0, 3) == "(?:" && pattern.back() == ')') {
    std::string_view inner = pattern.substr(3, pattern.size() - 4);
    // Only when that group is the whole pattern: no parenthesis inside.
    if (inner.find_first_of("()") == std::string_view::npos) pattern = inner;
  }
  if (pattern.find_first_of("()[\\") != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> alternatives;
  std::size_t start = 0;
  for (std::size_t bar = pattern.find('|'); bar != std::string_view::npos; bar = pattern.find('|', start)) {
    alternatives.push_back(pattern.substr(start, bar - start));
    start = bar + 1;
  }
  alternatives.push_back(pattern.substr(start));
  return alternatives;
}

// Texts one of which every match of the expression pattern holds (see
// RequiredLiteral); empty when none are known.
std::vector<std::string> RequiredLiterals(std::string_view pattern) {
  if (std::string one = RequiredLiteral(pattern); !one.empty()) return {std::move(one)};
  const std::optional<std::vector<std::string_view>> alternatives = TopLevelAlternatives(pattern);
  if (!alternatives || alternatives->size() < 2) return {};
  std::vector<std::string> literals;
  for (const std::string_view alternative : *alternatives) {
    std::string literal = RequiredLiteral(alternative);
    // An alternative that may match without known text lets any line match.
    if (literal.empty()) return {};
    literals.push_back(std::move(literal));
  }
  return literals;
}

}  // namespace

WatchMatcher::WatchMatcher(std::vector<WatchRule> rules) : rules_(std::move(rules)) {
  compiled_.reserve(rules_.size());
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const WatchRule& rule = rules_[i];
    Compiled compiled;
    compiled.kind = rule.kind;
    if (rule.kind == WatchPatternKind::regularExpression) {
      compiled.regex = MakeRegex(rule.pattern);
      compiled.usable = compiled.regex.isValid();
      if (compiled.usable) compiled.joinedRegex = MakeRegex(rule.pattern, QRegularExpression::MultilineOption);
      compiled.literals = RequiredLiterals(rule.pattern);
      if (!compiled.usable) {
        problems_.push_back("Watch rule " + std::to_string(i + 1) + ", regular expression \"" + rule.pattern +
                            "\": " + RegexProblem(rule.pattern));
      }
    } else {
      compiled.usable = !rule.pattern.empty();
      anyPlain_ = anyPlain_ || compiled.usable;
      FoldUtf8(rule.pattern, compiled.codePoints);
      const QString text = QString::fromStdString(rule.pattern);
      if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; })) {
        std::string latin1;
        FoldLatin1(text.toLatin1().toStdString(), latin1);
        compiled.latin1 = std::move(latin1);
      }
      if (std::all_of(compiled.codePoints.begin(), compiled.codePoints.end(), [](char32_t c) { return c < 0x80; })) {
        compiled.ascii = std::string(compiled.codePoints.begin(), compiled.codePoints.end());
      }
    }
    compiled_.push_back(std::move(compiled));
  }
}

std::string WatchMatcher::RegexProblem(const std::string& pattern) {
  const QRegularExpression regex = MakeRegex(pattern);
  if (regex.isValid()) return {};
  const qsizetype offset = std::max<qsizetype>(0, regex.patternErrorOffset() - LimitPrefix().size());
  return regex.errorString().toStdString() + " at offset " + std::to_string(offset) + ".";
}

void WatchMatcher::SetServer(const WatchServer& server) {
  inScope_.clear();
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    if (compiled_[i].usable && InScope(rules_[i], server)) inScope_.push_back(i);
  }
}

void WatchMatcher::Prepare(std::string_view line, TextEncoding encoding) {
  lineTextMade_ = false;
  if (!anyPlain_) return;
  if (encoding == TextEncoding::latin1) {
    FoldLatin1(line, foldedBytes_);
    return;
  }
  lineAscii_ = IsAscii(line);
  if (lineAscii_) {
    FoldAscii(line, foldedBytes_);
  } else {
    FoldUtf8(line, foldedCodePoints_);
  }
}

bool WatchMatcher::Matches(const Compiled& rule, std::string_view line, TextEncoding encoding) {
  if (rule.kind == WatchPatternKind::regularExpression) {
    if (!lineTextMade_) {
      lineText_ = encoding == TextEncoding::utf8
                      ? QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()))
                      : QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
      lineTextMade_ = true;
    }
    return rule.regex.match(lineText_, 0, QRegularExpression::NormalMatch, kTrustedText).hasMatch();
  }
  if (encoding == TextEncoding::latin1) {
    return rule.latin1 && std::string_view(foldedBytes_).find(*rule.latin1) != std::string_view::npos;
  }
  if (lineAscii_) {
    return rule.ascii && std::string_view(foldedBytes_).find(*rule.ascii) != std::string_view::npos;
  }
  return std::u32string_view(foldedCodePoints_).find(rule.codePoints) != std::u32string_view::npos;
}

const std::vector<std::pair<std::size_t, std::size_t>>& WatchMatcher::MatchLines(std::span<const Line> lines) {
  found_.clear();
  if (inScope_.empty() || lines.empty()) return found_;
  const TextEncoding encoding = lines.front().encoding;
  const bool oneEncoding =
      std::all_of(lines.begin(), lines.end(), [&](const Line& line) { return line.encoding == encoding; });
  if (!oneEncoding) {
    // Only where the encoding was switched: rare enough to go line by line.
    MatchEach(lines, WatchPatternKind::plainText);
    MatchEach(lines, WatchPatternKind::regularExpression);
  } else {
    joined_.clear();
    starts_.clear();
    for (const Line& line : lines) {
      starts_.push_back(joined_.size());
      joined_.append(line.text).push_back('\n');
    }
    // Positions in joined_ are positions in its QString as long as every
    // byte is a character.
    const bool bytesAreCharacters = encoding == TextEncoding::latin1 || IsAscii(joined_);
    joinedFolded_.clear();
    if (anyPlain_) {
      if (bytesAreCharacters) {
        FindPlain(lines, encoding);
      } else {
        MatchEach(lines, WatchPatternKind::plainText);
      }
    }
    const bool anyRegex = std::any_of(inScope_.begin(), inScope_.end(), [&](std::size_t rule) {
      return compiled_[rule].kind == WatchPatternKind::regularExpression;
    });
    if (anyRegex && bytesAreCharacters) {
      // Into the same buffer every block (no match holds it any longer);
      // only an expression without known text searches it.
      const bool anyWithoutText = std::any_of(inScope_.begin(), inScope_.end(), [&](std::size_t rule) {
        return compiled_[rule].kind == WatchPatternKind::regularExpression && compiled_[rule].literals.empty();
      });
      if (anyWithoutText) {
        joinedText_.resize(static_cast<qsizetype>(joined_.size()));
        char16_t* text = reinterpret_cast<char16_t*>(joinedText_.data());
        for (std::size_t i = 0; i < joined_.size(); ++i) text[i] = static_cast<unsigned char>(joined_[i]);
      }
      for (const std::size_t rule : inScope_) {
        if (compiled_[rule].kind == WatchPatternKind::regularExpression) FindRegex(rule, lines, 0);
      }
    } else if (anyRegex) {
      MatchEach(lines, WatchPatternKind::regularExpression);
    }
  }
  std::sort(found_.begin(), found_.end());
  return found_;
}

void WatchMatcher::MatchEach(std::span<const Line> lines, WatchPatternKind kind, std::size_t from) {
  for (const std::size_t rule : inScope_) {
    if (compiled_[rule].kind == kind) MatchOneEach(rule, lines, from);
  }
}

void WatchMatcher::MatchOneEach(std::size_t rule, std::span<const Line> lines, std::size_t from) {
  for (std::size_t line = from; line < lines.size(); ++line) {
    Prepare(lines[line].text, lines[line].encoding);
    if (Matches(compiled_[rule], lines[line].text, lines[line].encoding)) found_.emplace_back(line, rule);
  }
}

std::size_t WatchMatcher::LineAt(std::size_t position) const {
  return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), position) - starts_.begin()) - 1;
}

void WatchMatcher::FindPlain(std::span<const Line> lines, TextEncoding encoding) {
  if (encoding == TextEncoding::latin1) {
    FoldLatin1(joined_, joinedFolded_);
  } else {
    FoldAscii(joined_, joinedFolded_);
  }
  const std::string_view folded = joinedFolded_;
  for (const std::size_t rule : inScope_) {
    const Compiled& compiled = compiled_[rule];
    if (compiled.kind != WatchPatternKind::plainText) continue;
    const std::optional<std::string>& pattern = encoding == TextEncoding::latin1 ? compiled.latin1 : compiled.ascii;
    if (!pattern) continue;
    // A pattern holds no line feed: whatever is found lies in one line.
    for (std::size_t at = Find(folded, 0, *pattern); at != std::string_view::npos;) {
      const std::size_t line = LineAt(at);
      found_.emplace_back(line, rule);
      if (line + 1 >= lines.size()) break;
      at = Find(folded, starts_[line + 1], *pattern);
    }
  }
}

void WatchMatcher::FindRegex(std::size_t rule, std::span<const Line> lines, std::size_t from) {
  const Compiled& compiled = compiled_[rule];
  if (!compiled.literals.empty()) {
    // Only the lines that hold a text one of which every match holds are
    // tried, each alone. The fold keeps ASCII apart from every other byte,
    // so a line the expression matches (letter case ignored or not) holds
    // the folded text in its folded form.
    if (joinedFolded_.size() != joined_.size()) {
      if (lines.front().encoding == TextEncoding::latin1) {
        FoldLatin1(joined_, joinedFolded_);
      } else {
        FoldAscii(joined_, joinedFolded_);
      }
    }
    const std::string_view folded = joinedFolded_;
    candidates_.assign(lines.size(), 0);
    for (const std::string& literal : compiled.literals) {
      for (std::size_t at = Find(folded, starts_[from], literal); at != std::string_view::npos;) {
        const std::size_t line = LineAt(at);
        candidates_[line] = 1;
        if (line + 1 >= lines.size()) break;
        at = Find(folded, starts_[line + 1], literal);
      }
    }
    for (std::size_t line = from; line < lines.size(); ++line) {
      if (!candidates_[line]) continue;
      // Only the expression's own form of the line is needed here.
      lineTextMade_ = false;
      if (Matches(compiled, lines[line].text, lines[line].encoding)) found_.emplace_back(line, rule);
    }
    return;
  }
  for (std::size_t line = from; line < lines.size();) {
    const QRegularExpressionMatch match = compiled.joinedRegex.match(joinedText_, static_cast<qsizetype>(starts_[line]),
                                                                     QRegularExpression::NormalMatch, kTrustedText);
    if (!match.isValid()) {
      // The expression gave up (its bound): the rest goes line by line, each
      // with a bound of its own.
      MatchOneEach(rule, lines, line);
      return;
    }
    if (!match.hasMatch()) return;
    line = LineAt(static_cast<std::size_t>(match.capturedStart()));
    const std::size_t lineEnd = line + 1 < starts_.size() ? starts_[line + 1] - 1 : joined_.size() - 1;
    if (static_cast<std::size_t>(match.capturedEnd()) <= lineEnd) {
      found_.emplace_back(line, rule);
    } else {
      // It reached into the next line: what counts is the line alone.
      MatchOneEach(rule, lines.subspan(0, line + 1), line);
    }
    ++line;
  }
}

}  // namespace kestrova
