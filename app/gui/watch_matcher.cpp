// The watch rules in their matching form: folded plain text, bounded regular expressions.
#include "app/gui/watch_matcher.h"

#include <algorithm>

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

QRegularExpression MakeRegex(const std::string& pattern) {
  QRegularExpression regex(LimitPrefix() + QString::fromStdString(pattern), QRegularExpression::CaseInsensitiveOption);
  if (regex.isValid()) regex.optimize();
  return regex;
}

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

void FoldLatin1(std::string_view text, std::string& folded) {
  const std::array<unsigned char, 256>& folds = Latin1CaseFolds();
  folded.resize(text.size());
  std::transform(text.begin(), text.end(), folded.begin(),
                 [&](char c) { return static_cast<char>(folds[static_cast<unsigned char>(c)]); });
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
    return rule.regex.match(lineText_).hasMatch();
  }
  if (encoding == TextEncoding::latin1) {
    return rule.latin1 && std::string_view(foldedBytes_).find(*rule.latin1) != std::string_view::npos;
  }
  if (lineAscii_) {
    return rule.ascii && std::string_view(foldedBytes_).find(*rule.ascii) != std::string_view::npos;
  }
  return std::u32string_view(foldedCodePoints_).find(rule.codePoints) != std::u32string_view::npos;
}

}  // namespace kestrova
