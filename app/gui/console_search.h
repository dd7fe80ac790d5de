// Searching the console's lines for a text: each line in the encoding it was
// received in, with or without regard to letter case. No widgets; the pane
// and its find bar use it.
#pragma once

#include <QString>
#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/console_lines.h"

namespace kestrova {

// A place in the console text: a line, numbered so that trimming of old lines
// does not move it (the store's removed leading lines + the line's index), and
// a column within that line (the byte at which a character starts).
struct ConsolePosition {
  std::uint64_t line = 0;
  int column = 0;
  friend auto operator<=>(const ConsolePosition&, const ConsolePosition&) = default;
};

// Whether a search compares letters with or without regard to case.
enum class MatchCase { ignore, respect };
// Which way a search walks from the current place.
enum class SearchDirection { forward, backward };
// Where a search starts from: the caret, or the start of a selection, which
// is itself a match that a forward search passes over.
enum class SearchOrigin { caret, selection };

// An occurrence of the searched text: from start up to end (same line).
struct ConsoleMatch {
  ConsolePosition start;
  ConsolePosition end;
};

// The letter-case folds a search with MatchCase::ignore compares through:
// each Latin-1 character's lower-case form where that is a Latin-1
// character too (else itself), and a code point's simple case folding (a
// code of kBeyondUnicode and above, a byte of its own, stays as it is).
const std::array<unsigned char, 256>& Latin1CaseFolds();
char32_t CaseFolded(char32_t code);

// A text to search for and how to compare it. A Latin-1 line is compared
// byte by byte (case folded through Latin-1's letters), a UTF-8 line
// character by character (case folded through Unicode's simple folding; a
// byte that belongs to no sequence equals only itself), so a match in a
// UTF-8 line starts at a character and may differ in length from the text.
// A text with a character Latin-1 lacks is found in UTF-8 lines only. Main
// thread or any one thread.
class ConsoleSearch {
 public:
  // Finds nothing.
  ConsoleSearch() = default;
  ConsoleSearch(const QString& text, MatchCase matchCase);

  // True when there is nothing to look for.
  bool Empty() const { return utf8_.empty(); }

  // The bytes of line (in encoding) that match the text at byte at; -1 when
  // it does not match there.
  std::ptrdiff_t MatchAt(std::string_view line, TextEncoding encoding, std::size_t at) const;

  // Calls found(at, length) for every place in line where the text matches,
  // left to right (overlapping ones too).
  template <typename Found>
  void ForEachMatch(std::string_view line, TextEncoding encoding, Found&& found) const {
    const std::string* text = In(encoding);
    if (text == nullptr || text->empty()) return;
    const std::array<bool, 256>& starts = Starts(encoding);
    for (std::size_t at = 0; at + Shortest(encoding) <= line.size(); ++at) {
      if (!starts[static_cast<unsigned char>(line[at])]) continue;
      const std::ptrdiff_t length = MatchAt(line, encoding, *text, at);
      if (length >= 0) found(at, length);
    }
  }

  // The next (forward) or previous (backward) occurrence in lines from
  // origin, wrapping round the end: the line of origin is looked at first on
  // one side of it and last on the other. Nothing when the text does not
  // occur. origin lies in lines. Lines is a line store: MemoryConsoleLines,
  // or anything with its count, text, encoding and removedLeadingLines.
  template <typename Lines>
  std::optional<ConsoleMatch> Find(const Lines& lines, ConsolePosition origin, SearchOrigin from,
                                   SearchDirection direction) const;

 private:
  // The text in encoding; null when it has a character Latin-1 lacks.
  const std::string* In(TextEncoding encoding) const;
  // The fewest bytes a match takes in a line in encoding: the text's bytes
  // in Latin-1, its characters in UTF-8 (where a character may match one of
  // fewer bytes: the Kelvin sign matches k).
  std::size_t Shortest(TextEncoding encoding) const {
    return encoding == TextEncoding::utf8 ? utf8Characters_ : (latin1_ ? latin1_->size() : 0);
  }
  // The bytes at which a match can start in a line in encoding: those that
  // equal the text's first character (as the comparison has it), and in
  // UTF-8 every byte that starts a sequence. Every other byte is passed over
  // at once, so that a search of lines without the text goes at the speed of
  // a table lookup a byte.
  const std::array<bool, 256>& Starts(TextEncoding encoding) const {
    return encoding == TextEncoding::utf8 ? utf8Starts_ : latin1Starts_;
  }
  std::ptrdiff_t MatchAt(std::string_view line, TextEncoding encoding, std::string_view text, std::size_t at) const;
  bool Latin1MatchAt(std::string_view line, std::string_view text, std::size_t at) const;
  std::ptrdiff_t Utf8MatchAt(std::string_view line, std::string_view text, std::size_t at) const;
  // The first place, walking from begin to end (both included; backward
  // walks down), where text (as encoding has it) matches in line, with the
  // match's bytes in length; -1 when there is none.
  std::ptrdiff_t FindInLine(std::string_view line, TextEncoding encoding, std::string_view text,
                            SearchDirection direction, std::ptrdiff_t begin, std::ptrdiff_t end,
                            std::ptrdiff_t& length) const;

  std::optional<std::string> latin1_;
  std::string utf8_;
  MatchCase matchCase_ = MatchCase::ignore;
  std::size_t utf8Characters_ = 0;
  std::array<bool, 256> latin1Starts_{};
  std::array<bool, 256> utf8Starts_{};
};

template <typename Lines>
std::optional<ConsoleMatch> ConsoleSearch::Find(const Lines& lines, ConsolePosition origin, SearchOrigin from,
                                                SearchDirection direction) const {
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
    if (pattern == nullptr || pattern->empty() || line.size() < Shortest(encoding)) continue;
    const auto lastStart = static_cast<std::ptrdiff_t>(line.size() - Shortest(encoding));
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
