// Lines typed on a terminal on their way to the server, and kept commands on
// their way back into the line editor: the characters the terminal gives,
// in the encoding the server is spoken to (UTF-8 or Latin-1).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/settings.h"

namespace kestrova {

// Everything here may be called from any thread; the functions that speak
// of the terminal's encoding use the one of terminal.h.

// Appends the UTF-8 form of a code point (at most U+10FFFF, no surrogate).
void AppendUtf8(std::string& out, char32_t character);
// The code points of well-formed UTF-8; nothing when text holds any
// ill-formed sequence (a stray byte, a cut, overlong or surrogate form).
std::optional<std::u32string> DecodeUtf8(std::string_view text);

// The characters of bytes as they were sent to (or received from) a server
// spoken to in encoding: Latin-1 gives every byte its own character; UTF-8
// must be well-formed (nothing otherwise).
std::optional<std::u32string> DecodeServerText(std::string_view bytes, TextEncoding encoding);

// A line typed on the terminal, ready to send: the command's bytes, or
// nothing and the message that says why it cannot be sent.
struct TypedCommand {
  std::optional<std::string> command;
  std::string refusal;
};

// The line typed (in the terminal's encoding) as the server is to receive
// it: UTF-8, or one byte per character in Latin-1. A line with a character
// that Latin-1 has not (or with bytes that are no text in the terminal's
// encoding) is refused whole: sending it with the character left out or
// replaced would send another command than the one typed. The message
// names the characters, except for a secret line (the answer to a password
// prompt), which it never shows.
TypedCommand CommandFromTerminal(std::string_view typed, TextEncoding encoding, bool secret);

// A kept command (the bytes sent, in encoding) as the line editor's history
// can offer it on this terminal: nothing when the terminal's encoding
// cannot show every character of it.
std::optional<std::string> KeptCommandForTerminal(std::string_view kept, TextEncoding encoding);

}  // namespace kestrova
