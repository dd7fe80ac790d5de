// Small text rules that every part of the program shares.
#include "text/text.h"

#include <algorithm>

namespace kestrova {
namespace {

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The caller must make b at least as long as a, since std::equal reads a.size() bytes of b; both
// callers below ensure that.
bool sameLetters(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerCase(x) == lowerCase(y); });
}

}  // namespace

std::optional<std::int64_t> parseDecimal(std::string_view text, std::int64_t lowest, std::int64_t highest) {
  // The sign is read before it is stripped, so a lone "+" or "-" leaves empty text and gives
  // nothing, and "+-5" fails on its second sign.
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // The magnitude of the lowest 64-bit number; the count stops just above it
  // (no bound is that far out), but the digits are read to the end, since
  // the whole text must be digits.
  constexpr std::uint64_t kLowestMagnitude = std::uint64_t{1} << 63;
  constexpr std::uint64_t kBeyond = kLowestMagnitude + 1;
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Saturates: once another digit would push the count past kBeyond it stays at kBeyond, so
    // twenty nines end at kBeyond and are refused below.
    magnitude = magnitude > (kBeyond - digit) / 10 ? kBeyond : magnitude * 10 + digit;
  }
  // 2^63 fits only as a negative number, INT64_MIN; a positive one would overflow.
  if (magnitude > kLowestMagnitude || (!negative && magnitude == kLowestMagnitude)) return std::nullopt;
  // Unsigned 0 - magnitude wraps, and the cast turns it into -magnitude; for 2^63 that gives
  // INT64_MIN.
  const std::int64_t value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return a.size() == b.size() && sameLetters(a, b); }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && sameLetters(text.substr(0, prefix.size()), prefix);
}

std::string upperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::optional<int> parseServerPort(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(kBlanks);
  // Trims blanks on both sides, so " 8080\n" becomes "8080"; all-blank text becomes empty, which
  // parseDecimal refuses.
  text = first == std::string_view::npos ? std::string_view() : text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
  const std::optional<std::int64_t> port = parseDecimal(text, kLowestServerPort, kHighestPort);
  if (!port) return std::nullopt;
  // The bounds passed above keep the value within 1 to 65535, so it fits in an int.
  return static_cast<int>(*port);
}

std::string badServerPortMessage(std::string_view holder, std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string shown(text.substr(0, kShown));
  if (text.size() > kShown) shown += "...";
  return std::string(holder) + ": '" + shown + "' is not a number from " + std::to_string(kLowestServerPort) +
         " to " + std::to_string(kHighestPort) + ".";
}

}  // namespace kestrova
