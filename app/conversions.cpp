// Text-to-number conversions of the settings.
#include "app/conversions.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "text/text.h"

namespace kestrova {
namespace {

// The whole text read as a finite number; false when it is not one.
bool readNumber(std::string_view text, double& value) {
  // A leading '+' is dropped here because std::from_chars does not take one, and "+-1" is refused
  // so that a sign cannot be doubled.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') {
      return false;
    }
  }
  // An empty text, or a lone "+", is not a number.
  if (digits.empty()) {
    return false;
  }
  const char* end = digits.data() + digits.size();
  // General format takes fixed or exponent notation ("1e3" is 1000). ptr == end rejects trailing
  // text ("1x"), and isfinite rejects infinities and NaN.
  const auto result = std::from_chars(digits.data(), end, value, std::chars_format::general);
  return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

}  // namespace

// The int bounds go to parseDecimal, so any value it returns fits and the cast keeps it.
int parseInteger(std::string_view text) {
  const std::optional<std::int64_t> value =
      parseDecimal(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  if (!value) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  }
  return static_cast<int>(*value);
}

bool parseBoolean(std::string_view text) {
  double number = 0;
  // Numbers are tried before the words, so "0.0" is false and "-1" or "2" are true.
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

// "-1" reads back as true through parseBoolean, since any non-zero number is true.
std::string booleanText(bool value) { return value ? "-1" : "0"; }

}  // namespace kestrova
