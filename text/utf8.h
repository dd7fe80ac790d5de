// UTF-8 sequences: which bytes make one character, and where a character
// starts. The one set of these rules for the decoder, the console pane and
// the terminal's escaping. Any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrova {

// How many bytes the sequence that lead begins has: 1 for ASCII, 2 to 4 for
// a lead byte, 0 for a byte that begins none (80 to BF, C0, C1, F5 to FF).
constexpr std::size_t Utf8LeadLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether byte may stand at position (1 to 3) of a well-formed sequence that
// lead begins. The second byte's range depends on the lead: that rules out
// overlong forms (E0 80, F0 80), surrogates (ED A0 and up) and code points
// above U+10FFFF (F4 90 and up).
constexpr bool Utf8Continues(unsigned char lead, std::size_t position, unsigned char byte) {
  if (position > 1) return byte >= 0x80 && byte <= 0xBF;
  switch (lead) {
    case 0xE0:
      return byte >= 0xA0 && byte <= 0xBF;
    case 0xED:
      return byte >= 0x80 && byte <= 0x9F;
    case 0xF0:
      return byte >= 0x90 && byte <= 0xBF;
    case 0xF4:
      return byte >= 0x80 && byte <= 0x8F;
    default:
      return byte >= 0x80 && byte <= 0xBF;
  }
}

// Whether c can only continue a sequence (10xxxxxx).
constexpr bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the well-formed sequence at text[at] (1 for ASCII); 0 when the
// bytes there make none: ill-formed, or cut short by the text's end.
constexpr std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = Utf8LeadLength(lead);
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!Utf8Continues(lead, i, static_cast<unsigned char>(text[at + i]))) return 0;
  }
  return length;
}

// The bytes the character at text[at] takes when every byte that belongs to
// no well-formed sequence is a character of its own (shown as U+FFFD).
constexpr std::size_t Utf8CharacterLength(std::string_view text, std::size_t at) {
  const std::size_t length = Utf8SequenceLength(text, at);
  return length == 0 ? 1 : length;
}

// Whether at starts a character in the sense of Utf8CharacterLength (is not
// inside a well-formed sequence); the text's end does.
constexpr bool Utf8StartsCharacter(std::string_view text, std::size_t at) {
  if (at >= text.size() || !IsUtf8Continuation(text[at])) return true;
  for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
    if (!IsUtf8Continuation(text[at - back])) return Utf8CharacterLength(text, at - back) <= back;
  }
  return true;
}

// The start of the character that at lies in.
constexpr std::size_t Utf8CharacterStart(std::string_view text, std::size_t at) {
  while (at > 0 && !Utf8StartsCharacter(text, at)) --at;
  return at;
}

// How many bytes at the end of text begin a well-formed sequence that text
// does not finish (0 to 3): the rest of it may come with the next block.
constexpr std::size_t Utf8UnfinishedTail(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const std::size_t at = text.size() - back;
    if (IsUtf8Continuation(text[at])) continue;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (Utf8LeadLength(lead) <= back) return 0;
    for (std::size_t i = 1; i < back; ++i) {
      if (!Utf8Continues(lead, i, static_cast<unsigned char>(text[at + i]))) return 0;
    }
    return back;
  }
  return 0;
}

// The code point of the well-formed sequence of length bytes at text[at].
constexpr char32_t Utf8CodePoint(std::string_view text, std::size_t at, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (length == 1) return lead;
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return code;
}

// A value beyond Unicode's code points: Utf8CharacterCode gives a byte of
// its own kBeyondUnicode + the byte.
inline constexpr char32_t kBeyondUnicode = 0x110000;

// The code of the character of length bytes (Utf8CharacterLength) at
// text[at]: its code point, or for a byte of its own above ASCII
// kBeyondUnicode + the byte, which equals no character but that byte.
constexpr char32_t Utf8CharacterCode(std::string_view text, std::size_t at, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (length == 1) return lead < 0x80 ? char32_t{lead} : kBeyondUnicode + lead;
  return Utf8CodePoint(text, at, length);
}

}  // namespace kestrova
