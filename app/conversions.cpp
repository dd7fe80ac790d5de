// Text-to-number conversions of the settings.
#include "app/conversions.h"

#include <charconv>
#include <cmath>

namespace kestrova {
namespace {

bool equalsIgnoringCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != word[i]) {
      return false;
    }
  }
  return true;
}

// The whole text read as a finite number; false when it is not one.
bool readNumber(std::string_view text, double& value) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') {
      return false;
    }
  }
  if (digits.empty()) {
    return false;
  }
  const char* end = digits.data() + digits.size();
  const auto result = std::from_chars(digits.data(), end, value, std::chars_format::general);
  return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

}  // namespace

int parseInteger(std::string_view text) {
  int value = 0;
  std::string_view digits = text;
  bool plus = false;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    plus = true;
  }
  const char* end = digits.data() + digits.size();
  const auto result = std::from_chars(digits.data(), end, value, 10);
  const bool signAfterPlus = plus && !digits.empty() && digits.front() == '-';
  if (digits.empty() || signAfterPlus || result.ec != std::errc() || result.ptr != end) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  }
  return value;
}

bool parseBoolean(std::string_view text) {
  double number = 0;
  if (readNumber(text, number)) {
    return number != 0;
  }
  if (equalsIgnoringCase(text, "true")) {
    return true;
  }
  if (equalsIgnoringCase(text, "false")) {
    return false;
  }
  throw EConvertError("'" + std::string(text) + "' is not a valid boolean value");
}

std::string booleanText(bool value) { return value ? "-1" : "0"; }

}  // namespace kestrova
