// Small text rules that every part of the program shares: decimal numbers
// with bounds, ASCII letter case, and the range of port numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// Everything here may be called from any thread.

// How 8-bit text maps to characters: Latin-1 (every byte one character) or
// UTF-8.
enum class TextEncoding { latin1, utf8 };

// The whole of text as a decimal integer from lowest to highest: an optional
// sign ('+' or '-') followed by decimal digits, and nothing else (no blanks).
// Nothing for any other text, and for a number outside the bounds however
// many digits it has.
std::optional<std::int64_t> parseDecimal(std::string_view text, std::int64_t lowest, std::int64_t highest);

// Comparisons in which the ASCII letters A to Z equal a to z; every other
// byte equals only itself.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
// text with a to z turned into A to Z.
std::string upperCase(std::string_view text);

// Port numbers run from 0 to kHighestPort; 0 lets the system choose (a local
// port, a listener), so a server to connect to has a port from
// kLowestServerPort on.
inline constexpr int kHighestPort = 65535;
inline constexpr int kLowestServerPort = 1;

constexpr bool isPortNumber(std::int64_t port) { return port >= 0 && port <= kHighestPort; }
constexpr bool isServerPort(std::int64_t port) { return port >= kLowestServerPort && port <= kHighestPort; }

// The server port that text gives as a decimal number (see parseDecimal),
// blanks (spaces, tabs, line breaks) before and after it allowed; nothing
// when it gives none, or a number outside kLowestServerPort to kHighestPort.
// The rule of the window's port field and of the terminal client's ports
// alike.
std::optional<int> parseServerPort(std::string_view text);

// The message for a port that parseServerPort refuses, naming what held it
// (the window's "Port" field, an option) and the range: "Port: 'abc' is not a
// number from 1 to 65535." A text longer than 40 characters is shown cut,
// with "..." after it.
std::string badServerPortMessage(std::string_view holder, std::string_view text);

}  // namespace kestrova
