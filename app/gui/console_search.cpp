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
  // Zero-filled at first, but the loop writes each of the 256 entries.
  std::array<unsigned char, 256> folds{};
  for (int c = 0; c < 256; ++c) {
    const QChar lower = QChar(static_cast<char16_t>(c)).toLower();
    // When the lower-case form lies above 0xFF, the byte is kept as it is. This keeps every fold
    // inside the byte range, so comparing two folded bytes never leaves Latin-1.
    folds[static_cast<std::size_t>(c)] = static_cast<unsigned char>(lower.unicode() < 256 ? lower.unicode() : c);
  }
  return folds;
}

// Built once at static initialization. Latin1MatchAt and the Latin-1 start table both compare
// through it, so they always fold alike.
const std::array<unsigned char, 256> kLatin1Folds = Latin1Folds();

char32_t Folded(char32_t code) { return CaseFolded(code); }

}  // namespace

const std::array<unsigned char, 256>& Latin1CaseFolds() { return kLatin1Folds; }

// Codes from kBeyondUnicode up stand for bytes of their own and pass through unchanged, so such a
// byte equals only itself.
char32_t CaseFolded(char32_t code) { return code < kBeyondUnicode ? QChar::toCaseFolded(code) : code; }

ConsoleSearch::ConsoleSearch(const QString& text, MatchCase matchCase)
    : utf8_(text.toUtf8().toStdString()), matchCase_(matchCase) {
  // UTF-16 units above 0xFF, including surrogates, leave latin1_ empty. In then gives null for
  // Latin-1, and Latin-1 lines are never searched.
  const bool inLatin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
  if (inLatin1) latin1_ = text.toLatin1().toStdString();
  const bool ignoreCase = matchCase_ == MatchCase::ignore;
  if (latin1_ && !latin1_->empty()) {
    const auto first = static_cast<unsigned char>((*latin1_)[0]);
    for (int c = 0; c < 256; ++c) {
      const auto at = static_cast<std::size_t>(c);
      // Example: text "Kes" with case ignored folds 'K' to 'k'. The entries for both 'K' and 'k'
      // become true, and every other byte is skipped at once.
      latin1Starts_[at] = ignoreCase ? kLatin1Folds[at] == kLatin1Folds[first] : c == first;
    }
  }
  // Adds one per character by stepping over each sequence's length. Shortest uses this as the
  // fewest bytes a UTF-8 match can take.
  for (std::size_t at = 0; at < utf8_.size(); at += Utf8CharacterLength(utf8_, at)) ++utf8Characters_;
  if (!utf8_.empty()) {
    char32_t first = Utf8CharacterCode(utf8_, 0, Utf8CharacterLength(utf8_, 0));
    if (ignoreCase) first = Folded(first);
    for (int c = 0; c < 256; ++c) {
      const auto at = static_cast<std::size_t>(c);
      if (c < 0x80) {
        // Example: a text that starts with the Kelvin sign folds to 'k', so the bytes 'k' and 'K'
        // are marked as starts.
        utf8Starts_[at] = (ignoreCase ? Folded(static_cast<char32_t>(c)) : static_cast<char32_t>(c)) == first;
      } else {
        // A continuation byte never starts a match: it is inside a sequence,
        // or a byte of its own, which equals no character of the text. A
        // lead byte may start any character.
        utf8Starts_[at] = c >= 0xC0;
      }
    }
  }
}

const std::string* ConsoleSearch::In(TextEncoding encoding) const {
  if (encoding == TextEncoding::utf8) return &utf8_;
  // The UTF-8 form always exists. The Latin-1 form exists only when every character of the text
  // fits in a byte.
  return latin1_ ? &*latin1_ : nullptr;
}

std::ptrdiff_t ConsoleSearch::MatchAt(std::string_view line, TextEncoding encoding, std::size_t at) const {
  const std::string* text = In(encoding);
  // A default-built search has empty text, so it matches nowhere.
  if (text == nullptr || text->empty()) return -1;
  return MatchAt(line, encoding, *text, at);
}

std::ptrdiff_t ConsoleSearch::MatchAt(std::string_view line, TextEncoding encoding, std::string_view text,
                                      std::size_t at) const {
  if (encoding == TextEncoding::utf8) return Utf8MatchAt(line, text, at);
  // In Latin-1 each byte is one character, so a match always spans exactly the text's bytes.
  return Latin1MatchAt(line, text, at) ? static_cast<std::ptrdiff_t>(text.size()) : -1;
}

bool ConsoleSearch::Latin1MatchAt(std::string_view line, std::string_view text, std::size_t at) const {
  // Checking the bounds first keeps the loop from reading past the end of the line.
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
  // A match must begin on a character boundary, never inside a multi-byte sequence.
  if (!Utf8StartsCharacter(line, at)) return -1;
  std::size_t in = at;
  for (std::size_t of = 0; of < text.size();) {
    // The line ended before the whole text was compared, so there is no match here.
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
  // Returns the line bytes consumed, which can differ from the text's size. Example: text "k" (1
  // byte) matching a Kelvin sign in the line returns 3.
  return static_cast<std::ptrdiff_t>(in - at);
}

std::ptrdiff_t ConsoleSearch::FindInLine(std::string_view line, TextEncoding encoding, std::string_view text,
                                         SearchDirection direction, std::ptrdiff_t begin, std::ptrdiff_t end,
                                         std::ptrdiff_t& length) const {
  const std::array<bool, 256>& starts = Starts(encoding);
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  // A loop each way, so that passing over bytes is a lookup and a compare.
  if (direction == SearchDirection::forward) {
    // begin and end are both inclusive and are expected to index bytes inside line. When begin is
    // past end, the loop does not run.
    for (std::ptrdiff_t at = begin; at <= end; ++at) {
      if (!starts[bytes[at]]) continue;
      // length is overwritten at every tried start; the caller should use it only when a position
      // is returned.
      length = MatchAt(line, encoding, text, static_cast<std::size_t>(at));
      if (length >= 0) return at;
    }
  } else {
    for (std::ptrdiff_t at = begin; at >= end; --at) {
      if (!starts[bytes[at]]) continue;
      length = MatchAt(line, encoding, text, static_cast<std::size_t>(at));
      if (length >= 0) return at;
    }
  }
  return -1;
}

}  // namespace kestrova
