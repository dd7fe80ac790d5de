// Searching the console's lines for a text: each line in the encoding it was
// received in, with or without regard to letter case. No widgets; the pane
// and its find bar use it.
#pragma once

#include <QString>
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
    for (std::size_t at = 0; at + text->size() <= line.size(); ++at) {
      const std::ptrdiff_t length = MatchAt(line, encoding, *text, at);
      if (length >= 0) found(at, length);
    }
  }

  // The next (forward) or previous (backward) occurrence in lines from
  // origin, wrapping round the end: the line of origin is looked at first on
  // one side of it and last on the other. Nothing when the text does not
  // occur. origin lies in lines.
  std::optional<ConsoleMatch> Find(const MemoryConsoleLines& lines, ConsolePosition origin, SearchOrigin from,
                                   SearchDirection direction) const;

 private:
  // The text in encoding; null when it has a character Latin-1 lacks.
  const std::string* In(TextEncoding encoding) const;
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
};

}  // namespace kestrova
