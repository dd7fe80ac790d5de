// Text-to-number conversions of the settings, with their error messages.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrova {

// A text that does not convert to the wanted type. The message names the text.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The functions below may be called from any thread.

// Decimal integer with an optional sign and nothing else (no blanks) that fits
// an int. Raises EConvertError "'<text>' is not a valid integer value".
int parseInteger(std::string_view text);

// A boolean: first read as a floating-point number in the C locale's notation
// (optional sign, '.' as decimal point, optional exponent), any non-zero
// finite value being true; else "True" or "False" in any letter case. Raises
// EConvertError "'<text>' is not a valid boolean value".
bool parseBoolean(std::string_view text);

// The boolean as the settings write it: "-1" for true, "0" for false.
std::string booleanText(bool value);

}  // namespace kestrova
