// Typed lines into the server's encoding, kept commands into the terminal's.
#include "cli/typed_text.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>

#include "cli/console_printer.h"
#include "cli/terminal.h"
#include "text/utf8.h"

namespace kestrova {
namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kLastLatin1 = 0xFF;

std::string_view EncodingName(TextEncoding encoding) { return encoding == TextEncoding::utf8 ? "UTF-8" : "Latin-1"; }

// Latin-1 carries U+0000 to U+00FF; UTF-8 carries every code point up to U+10FFFF except the
// surrogates D800 to DFFF. So U+20AC passes for UTF-8 but not for Latin-1.
bool Carries(TextEncoding encoding, char32_t character) {
  if (encoding == TextEncoding::latin1) return character <= kLastLatin1;
  return character <= kLastCodePoint && (character < 0xD800 || character > 0xDFFF);
}

// The characters that encoding cannot carry, each once, in the order typed.
std::u32string Unsendable(std::u32string_view characters, TextEncoding encoding) {
  std::u32string unsendable;
  for (const char32_t character : characters) {
    // Each unsendable character is listed once: "€x€" with Latin-1 gives just "€".
    if (!Carries(encoding, character) && unsendable.find(character) == std::u32string::npos) unsendable += character;
  }
  return unsendable;
}

// The characters as the terminal shows them, separated by blanks; one that
// it cannot show, or that shows nothing (a line separator), as U+XXXX.
std::string Listed(std::u32string_view characters) {
  std::string listed;
  for (const char32_t character : characters) {
    if (!listed.empty()) listed += ' ';
    // A character is written as itself only when the terminal's encoding has a form for it and
    // iswprint accepts it. Otherwise it becomes a code, U+2028 as "U+2028" and U+1F600 with five
    // digits.
    if (const std::optional<std::string> shown = TerminalText(std::u32string_view(&character, 1));
        shown && std::iswprint(static_cast<std::wint_t>(character))) {
      listed += *shown;
    } else {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
      listed += code;
    }
  }
  return listed;
}

// The typed line for a message: control characters escaped, and nothing
// the terminal cannot show.
std::string ShownLine(std::string_view typed) {
  std::string escaped;
  AppendEscaped(escaped, typed);
  // Escaping comes first, then bytes that are no text in the terminal's encoding become the
  // replacement, so the message can always be shown.
  return ShowableText(escaped);
}

}  // namespace

// One to four bytes are chosen by range. U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F)
// = 0xA9. The caller passes only characters that Carries accepts.
void AppendUtf8(std::string& out, char32_t character) {
  if (character < 0x80) {
    out += static_cast<char>(character);
  } else if (character < 0x800) {
    out += static_cast<char>(0xC0 | (character >> 6));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else if (character < 0x10000) {
    out += static_cast<char>(0xE0 | (character >> 12));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (character >> 18));
    out += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (character & 0x3F));
  }
}

std::optional<std::u32string> DecodeUtf8(std::string_view text) {
  std::u32string characters;
  characters.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = Utf8SequenceLength(text, at);
    // A sequence length of 0 refuses the whole text; nothing is decoded in part.
    if (length == 0) return std::nullopt;
    characters += Utf8CodePoint(text, at, length);
    at += length;
  }
  return characters;
}

std::optional<std::u32string> DecodeServerText(std::string_view bytes, TextEncoding encoding) {
  if (encoding == TextEncoding::utf8) return DecodeUtf8(bytes);
  // In Latin-1 each byte is its own code point, so this branch never fails.
  std::u32string characters(bytes.size(), U'\0');
  std::transform(bytes.begin(), bytes.end(), characters.begin(),
                 [](char byte) { return char32_t{static_cast<unsigned char>(byte)}; });
  return characters;
}

TypedCommand CommandFromTerminal(std::string_view typed, TextEncoding encoding, bool secret) {
  TypedCommand result;
  const std::optional<std::u32string> characters = TerminalCharacters(typed);
  // For a secret line the message names only the prompt, never the typed text.
  const std::string what = secret ? std::string("the answer to the password prompt") : ShownLine(typed);
  // Bytes that the terminal's encoding cannot decode are refused before the server's encoding is
  // checked.
  if (!characters) {
    result.refusal = "not sent: " + what + " (the terminal gave bytes that are no " + TerminalEncodingName() +
                     " text; LC_ALL, LC_CTYPE or LANG should name the terminal's encoding)";
    return result;
  }
  const std::u32string unsendable = Unsendable(*characters, encoding);
  if (!unsendable.empty()) {
    result.refusal = "not sent: " + what + " (" + (secret ? std::string("it holds characters") : "characters") +
                     " not in " + std::string(EncodingName(encoding)) +
                     (secret ? std::string() : ": " + Listed(unsendable));
    if (encoding == TextEncoding::latin1) result.refusal += "; --encoding utf-8 sends UTF-8";
    result.refusal += ")";
    return result;
  }
  std::string command;
  command.reserve(characters->size());
  for (const char32_t character : *characters) {
    if (encoding == TextEncoding::utf8) {
      AppendUtf8(command, character);
    } else {
      // Unsendable was empty, so every character here is at most 0xFF and fits in one byte.
      command += static_cast<char>(character);
    }
  }
  result.command = std::move(command);
  return result;
}

// The server's bytes are decoded, then re-encoded for the terminal; nothing comes back when either
// step fails.
std::optional<std::string> KeptCommandForTerminal(std::string_view kept, TextEncoding encoding) {
  const std::optional<std::u32string> characters = DecodeServerText(kept, encoding);
  if (!characters) return std::nullopt;
  return TerminalText(*characters);
}

}  // namespace kestrova
