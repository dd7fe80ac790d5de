// Searching the console's lines, each in its own encoding, with or without regard to case.
#include "app/gui/console_search.h"

#include <QChar>
#include <algorithm>
#include <array>

#include "text/utf8.h"

namespace kestrova {
namespace {

// Each Latin-1 character's lower-case form where that is a Latin-1
// character too, else itself.
std::array<unsigned char, 256> Latin1Folds() {
  std::array<unsigned char, 256> folds{};
  for (int c = 0; c < 256; ++c) {
    const QChar lower = QChar(static_cast<char16_t>(c)).toLower();
    folds[static_cast<std::size_t>(c)] = static_cast<unsigned char>(lower.unicode() < 256 ? lower.unicode() : c);
  }
  return folds;
}

const std::array<unsigned char, 256> kLatin1Folds = Latin1Folds();

char32_t Folded(char32_t code) { return CaseFolded(code); }

}  // namespace

const std::array<unsigned char, 256>& Latin1CaseFolds() { return kLatin1Folds; }

char32_t CaseFolded(char32_t code) { return code < kBeyondUnicode ? QChar::toCaseFolded(code) : code; }

ConsoleSearch::ConsoleSearch(const QString& text, MatchCase matchCase)
    : utf8_(text.toUtf8().toStdString()), matchCase_(matchCase) {
  const bool inLatin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
  if (inLatin1) latin1_ = text.toLatin1().toStdString();
}

const std::string* ConsoleSearch::In(TextEncoding encoding) const {
  if (encoding == TextEncoding::utf8) return &utf8_;
  return latin1_ ? &*latin1_ : nullptr;
}

std::ptrdiff_t ConsoleSearch::MatchAt(std::string_view line, TextEncoding encoding, std::size_t at) const {
  const std::string* text = In(encoding);
  if (text == nullptr || text->empty()) return -1;
  return MatchAt(line, encoding, *text, at);
}

std::ptrdiff_t ConsoleSearch::MatchAt(std::string_view line, TextEncoding encoding, std::string_view text,
                                      std::size_t at) const {
  if (encoding == TextEncoding::utf8) return Utf8MatchAt(line, text, at);
  return Latin1MatchAt(line, text, at) ? static_cast<std::ptrdiff_t>(text.size()) : -1;
}

bool ConsoleSearch::Latin1MatchAt(std::string_view line, std::string_view text, std::size_t at) const {
  if (at + text.size() > line.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto a = static_cast<unsigned char>(line[at + i]);
    auto b = static_cast<unsigned char>(text[i]);
    if (matchCase_ == MatchCase::ignore) {
      a = kLatin1Folds[a];
      b = kLatin1Folds[b];
    }
    if (a != b) return false;
  }
  return true;
}

std::ptrdiff_t ConsoleSearch::Utf8MatchAt(std::string_view line, std::string_view text, std::size_t at) const {
  if (!Utf8StartsCharacter(line, at)) return -1;
  std::size_t in = at;
  for (std::size_t of = 0; of < text.size();) {
    if (in >= line.size()) return -1;
    const std::size_t inLength = Utf8CharacterLength(line, in);
    const std::size_t ofLength = Utf8CharacterLength(text, of);
    char32_t a = Utf8CharacterCode(line, in, inLength);
    char32_t b = Utf8CharacterCode(text, of, ofLength);
    if (matchCase_ == MatchCase::ignore) {
      a = Folded(a);
      b = Folded(b);
    }
    if (a != b) return -1;
    in += inLength;
    of += ofLength;
  }
  return static_cast<std::ptrdiff_t>(in - at);
}

std::ptrdiff_t ConsoleSearch::FindInLine(std::string_view line, TextEncoding encoding, std::string_view text,
                                         SearchDirection direction, std::ptrdiff_t begin, std::ptrdiff_t end,
                                         std::ptrdiff_t& length) const {
  const std::ptrdiff_t step = direction == SearchDirection::forward ? 1 : -1;
  for (std::ptrdiff_t at = begin; step > 0 ? at <= end : at >= end; at += step) {
    length = MatchAt(line, encoding, text, static_cast<std::size_t>(at));
    if (length >= 0) return at;
  }
  return -1;
}

std::optional<ConsoleMatch> ConsoleSearch::Find(const MemoryConsoleLines& lines, ConsolePosition origin,
                                                SearchOrigin from, SearchDirection direction) const {
  const int count = lines.count();
  if (Empty() || count == 0) return std::nullopt;
  const std::uint64_t removed = lines.removedLeadingLines();
  const int startIndex = static_cast<int>(origin.line - removed);
  const bool forward = direction == SearchDirection::forward;

  // Lines are visited from the start line round to it again, so the start
  // line is looked at twice: first on one side of the start column, last on
  // the other.
  for (int step = 0; step <= count; ++step) {
    const int index = forward ? (startIndex + step) % count : ((startIndex - step) % count + count) % count;
    const std::string_view line = lines.text(index);
    const TextEncoding encoding = lines.encoding(index);
    const std::string* pattern = In(encoding);
    if (pattern == nullptr || pattern->empty() || line.size() < pattern->size()) continue;
    const auto lastStart = static_cast<std::ptrdiff_t>(line.size() - pattern->size());
    std::ptrdiff_t begin = forward ? 0 : lastStart;
    std::ptrdiff_t end = forward ? lastStart : 0;
    if (step == 0) {
      begin = forward ? origin.column + (from == SearchOrigin::selection ? 1 : 0)
                      : std::min<std::ptrdiff_t>(lastStart, origin.column - 1);
    }
    if (step == count) end = forward ? std::min<std::ptrdiff_t>(lastStart, origin.column) : origin.column;
    std::ptrdiff_t length = 0;
    const std::ptrdiff_t found = FindInLine(line, encoding, *pattern, direction, begin, end, length);
    if (found >= 0) {
      const std::uint64_t number = removed + static_cast<std::uint64_t>(index);
      return ConsoleMatch{{number, static_cast<int>(found)}, {number, static_cast<int>(found + length)}};
    }
  }
  return std::nullopt;
}

}  // namespace kestrova
