// Tokenizer, substring search and thread identity helpers.
#include "net/global.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace kestrova {
namespace {

// One row: the text, the delimiter, whether to cut from the text, the token expected, and what the
// text should hold afterwards.
struct CutCase {
  std::string text;
  std::string delimiter;
  bool remove;
  std::string token;
  std::string rest;
};

class CutTokenTest : public testing::TestWithParam<CutCase> {};

// CutToken returns the text before the first delimiter. With remove set, the token and that
// delimiter are cut from the text; otherwise the text is left as it was.
TEST_P(CutTokenTest, ReturnsTokenAndLeavesRest) {
  const CutCase& c = GetParam();
  std::string text = c.text;
  EXPECT_EQ(CutToken(text, c.delimiter, c.remove), c.token);
  EXPECT_EQ(text, c.rest);
}

// Covers a two-character delimiter, a zero-byte delimiter, and a trailing delimiter that leaves an
// empty rest.
INSTANTIATE_TEST_SUITE_P(Cases, CutTokenTest,
                         testing::Values(CutCase{"127.0.0.1", ".", true, "127", "0.0.1"},
                                         CutCase{"127.0.0.1", ".", false, "127", "127.0.0.1"},
                                         // No delimiter: the whole text, and removal empties it.
                                         CutCase{"abc", ".", true, "abc", ""}, CutCase{"abc", ".", false, "abc", "abc"},
                                         // Delimiter first: an empty token, only the delimiter goes.
                                         CutCase{".abc", ".", true, "", "abc"},
                                         CutCase{"a::b::c", "::", true, "a", "b::c"}, CutCase{"", ".", true, "", ""},
                                         CutCase{std::string("ab\0cd", 5), std::string("\0", 1), true, "ab", "cd"},
                                         CutCase{"a.", ".", true, "a", ""}));

// Each cut removes one part and its dot. The fourth cut finds no dot, returns "1", and empties the
// text.
TEST(CutToken, FourCutsOfAnAddressYieldItsPartsAndEmptyTheText) {
  std::string text = "127.0.0.1";
  EXPECT_EQ(CutToken(text, ".", true), "127");
  EXPECT_EQ(CutToken(text, ".", true), "0");
  EXPECT_EQ(CutToken(text, ".", true), "0");
  EXPECT_EQ(CutToken(text, ".", true), "1");
  EXPECT_EQ(text, "");
}

// Returns the 1-based position of the first match. "ab" in "abab" is at 1, and an empty needle, a
// needle longer than the text, or no match all give 0.
TEST(FindSubstring, OneBasedPositionOrZero) {
  EXPECT_EQ(FindSubstring("c", "abc"), 3u);
  EXPECT_EQ(FindSubstring("ab", "abab"), 1u);
  EXPECT_EQ(FindSubstring("x", "abc"), 0u);
  EXPECT_EQ(FindSubstring("", "abc"), 0u);
  EXPECT_EQ(FindSubstring("abcd", "abc"), 0u);
}

// The test body runs on the main thread, and a newly started thread must not count as it.
TEST(OnMainThread, TrueOnlyInTheMainThread) {
  EXPECT_TRUE(OnMainThread());
  bool inWorker = true;
  std::thread([&] { inWorker = OnMainThread(); }).join();
  EXPECT_FALSE(inWorker);
}

}  // namespace
}  // namespace kestrova
