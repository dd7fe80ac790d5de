// The UTF-8 rules the pane, the terminal's escaping and the decoder share:
// where characters start in text that may hold bad bytes, and what an
// unfinished sequence at the end of a block is.
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

struct CharacterCase {
  const char* name;
  std::string text;
  // The length Utf8CharacterLength gives at each character start, in order.
  std::vector<std::size_t> lengths;
};

TEST(Utf8Test, CharactersAreSequencesOrBytesOfTheirOwn) {
  const CharacterCase cases[] = {
      {"ascii", "ab", {1, 1}},
      {"two three four", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {2, 3, 4}},
      {"lone continuation",
       "\x80"
       "a",
       {1, 1}},
      {"cut short by ascii",
       "\xE2\x82"
       "a",
       {1, 1, 1}},
      {"cut short at the end", "a\xF0\x9F\x98", {1, 1, 1, 1}},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", {1, 1, 1, 1, 1}},
      {"surrogate", "\xED\xA0\x80", {1, 1, 1}},
      {"above the last code point", "\xF4\x90\x80\x80", {1, 1, 1, 1}},
      {"highest code point", "\xF4\x8F\xBF\xBF", {4}},
  };
  for (const CharacterCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::size_t> lengths;
    for (std::size_t at = 0; at < c.text.size(); at += lengths.back()) {
      EXPECT_TRUE(Utf8StartsCharacter(c.text, at)) << "at " << at;
      lengths.push_back(Utf8CharacterLength(c.text, at));
      for (std::size_t inside = at + 1; inside < at + lengths.back(); ++inside) {
        EXPECT_FALSE(Utf8StartsCharacter(c.text, inside)) << "at " << inside;
        EXPECT_EQ(Utf8CharacterStart(c.text, inside), at);
      }
    }
    EXPECT_EQ(lengths, c.lengths);
    EXPECT_TRUE(Utf8StartsCharacter(c.text, c.text.size()));
  }
}

TEST(Utf8Test, CharacterCodesKeepBadBytesApartFromEveryCharacter) {
  EXPECT_EQ(Utf8CharacterCode("\xE2\x82\xAC", 0, 3), U'\u20AC');
  EXPECT_EQ(Utf8CharacterCode("\xF0\x9F\x98\x80", 0, 4), U'\U0001F600');
  EXPECT_EQ(Utf8CharacterCode("A", 0, 1), U'A');
  // A byte of its own equals no code point, the replacement character included.
  EXPECT_EQ(Utf8CharacterCode("\xFF", 0, 1), kBeyondUnicode + 0xFF);
  EXPECT_NE(Utf8CharacterCode("\xEF", 0, 1), U'\uFFFD');
}

TEST(Utf8Test, UnfinishedTailIsOnlyABeginningThatCouldStillBeWellFormed) {
  const struct {
    std::string text;
    std::size_t tail;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"a\xC3", 1},
      {"a\xE2\x82", 2},
      {"a\xF0\x9F\x98", 3},
      {"a\xC3\xA9", 0},          // finished
      {"a\xF0\x9F\x98\x80", 0},  // finished
      {"a\xE0\x80", 0},          // overlong already: no rest can mend it
      {"a\xED\xA0", 0},          // a surrogate already
      {"a\xF4\x90", 0},          // above U+10FFFF already
      {"a\xC0", 0},              // begins nothing
      {"a\x80\x80\x80", 0},      // continuations without a lead
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8UnfinishedTail(c.text), c.tail) << "text of " << c.text.size() << " bytes";
  }
}

}  // namespace
}  // namespace kestrova
