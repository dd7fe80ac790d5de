// The shared text rules: decimal numbers with bounds, letter case, ports.
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace kestrova {
namespace {

// kLowest and kHighest span the whole int64 range, so the edge rows check that both ends parse
// exactly and that one more digit past either end gives no value instead of a wrapped one.
constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();

// One row of the table: the text, the inclusive bounds handed to parseDecimal, and the expected
// result, where nullopt means the text is refused.
struct DecimalCase {
  std::string text;
  std::int64_t lowest;
  std::int64_t highest;
  std::optional<std::int64_t> value;
};

TEST(Text, ParseDecimalReadsTheWholeTextWithinItsBounds) {
  // A sign is optional, leading zeros are accepted, and "-0" is zero, so it fits a lowest bound of
  // 0. Any blank, a second sign, a trailing letter or a hex prefix makes the whole text fail. "10"
  // within 0..10 shows that both bounds are inclusive.
  const DecimalCase cases[] = {
      {"0", 0, 10, 0},
      {"+7", 0, 10, 7},
      {"-7", -10, 10, -7},
      {"-0", 0, 10, 0},
      {"007", 0, 10, 7},
      {"10", 0, 10, 10},
      {"11", 0, 10, std::nullopt},
      {"-1", 0, 10, std::nullopt},
      {"", 0, 10, std::nullopt},
      {"+", 0, 10, std::nullopt},
      {"-", 0, 10, std::nullopt},
      {"+-1", -10, 10, std::nullopt},
      {"--1", -10, 10, std::nullopt},
      {" 1", 0, 10, std::nullopt},
      {"1 ", 0, 10, std::nullopt},
      {"1x", 0, 10, std::nullopt},
      {"0x10", 0, 100, std::nullopt},
      {"9223372036854775807", kLowest, kHighest, kHighest},
      {"-9223372036854775808", kLowest, kHighest, kLowest},
      {"9223372036854775808", kLowest, kHighest, std::nullopt},
      {"-9223372036854775809", kLowest, kHighest, std::nullopt},
      {"99999999999999999999999999", kLowest, kHighest, std::nullopt},
      {"99999999999999999999999999x", kLowest, kHighest, std::nullopt},
  };
  // The text is printed between quotes so that, on failure, an empty text or one with blanks at
  // either end can be told apart.
  for (const DecimalCase& c : cases) {
    EXPECT_EQ(parseDecimal(c.text, c.lowest, c.highest), c.value) << "'" << c.text << "'";
  }
}

TEST(Text, LetterCaseCountsOnlyForAsciiLetters) {
  EXPECT_TRUE(equalsIgnoringCase("LocalHost", "LOCALHOST"));
  EXPECT_TRUE(equalsIgnoringCase("", ""));
  EXPECT_FALSE(equalsIgnoringCase("localhost", "localhost."));
  // Bytes above 0x7f are never folded, so these two stay unequal even though they differ only in
  // the bit that separates ASCII upper and lower case.
  EXPECT_FALSE(equalsIgnoringCase("\xe9", "\xc9"));  // Latin-1 e acute and E acute
  EXPECT_FALSE(equalsIgnoringCase("[", "{"));        // 0x5b and 0x7b differ by the case bit
  EXPECT_TRUE(startsWithIgnoringCase("+ok ready", "+OK"));
  // An empty prefix always matches. A prefix longer than the text does not, as "-E" against "-ERR"
  // shows.
  EXPECT_TRUE(startsWithIgnoringCase("abc", ""));
  EXPECT_FALSE(startsWithIgnoringCase("-E", "-ERR"));
  // Only the ASCII letters change. Digits, the hyphen, the dot and the byte above 0x7f pass
  // through as they are.
  EXPECT_EQ(upperCase("host-01.example\xe9"), "HOST-01.EXAMPLE\xe9");
}

TEST(Text, AServerPortRunsFromOneToTheHighestPortNumber) {
  // isPortNumber accepts 0..65535 with 0 included, while a server port leaves 0 out.
  // parseServerPort follows the server rule, so "0" below yields nothing.
  EXPECT_TRUE(isPortNumber(0));
  EXPECT_FALSE(isServerPort(0));
  EXPECT_TRUE(isPortNumber(65535));
  EXPECT_FALSE(isPortNumber(65536));
  EXPECT_FALSE(isPortNumber(-1));
  EXPECT_EQ(parseServerPort("2000"), 2000);
  EXPECT_EQ(parseServerPort("+1"), 1);
  EXPECT_EQ(parseServerPort("65535"), 65535);
  EXPECT_EQ(parseServerPort("0"), std::nullopt);
  EXPECT_EQ(parseServerPort("65536"), std::nullopt);
  EXPECT_EQ(parseServerPort("20x"), std::nullopt);
}

// Blanks around the number, as a field or a pasted value holds them, do not
// matter; blanks inside it, or nothing but blanks, give no port.
TEST(Text, AServerPortMayHaveBlanksAroundIt) {
  // "\xa0" is written as its own literal because a hex escape would otherwise swallow the digits
  // that follow it. That byte is not an ASCII blank, so it is not trimmed and the port fails.
  const struct {
    const char* text;
    std::optional<int> port;
  } cases[] = {
      {" 2300", 2300}, {"2300 ", 2300}, {"\t2300\r\n", 2300}, {"  +1  ", 1},
      {"23 00", std::nullopt}, {"   ", std::nullopt}, {"", std::nullopt}, {" 0 ", std::nullopt},
      {"+ 1", std::nullopt}, {"\xa0" "2300", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseServerPort(c.text), c.port) << '\'' << c.text << '\'';
}

TEST(Text, ABadPortIsToldWithItsHolderAndTheRange) {
  EXPECT_EQ(badServerPortMessage("Port", "abc"), "Port: 'abc' is not a number from 1 to 65535.");
  EXPECT_EQ(badServerPortMessage("Port", ""), "Port: '' is not a number from 1 to 65535.");
  // The quoted value is cut to its first 40 characters and followed by "...", so 41 nines show as
  // 40. The holder's name and the range stay whole.
  EXPECT_EQ(badServerPortMessage("Port", std::string(41, '9')),
            "Port: '" + std::string(40, '9') + "...' is not a number from 1 to 65535.");
}

}  // namespace
}  // namespace kestrova
