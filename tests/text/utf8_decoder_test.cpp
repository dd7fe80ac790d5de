// Tests of the incremental UTF-8 decoder: well-formed text, each kind of ill-formed sequence, and every split.
#include "text/utf8_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

// R holds kReplacementCharacter as a string so that expected outputs can be built with +. The
// table counts one R for each ill-formed unit.
const std::string R(kReplacementCharacter);

// The decoder's output for the whole stream given as the listed blocks, Finish included.
std::string Decoded(const std::vector<std::string>& blocks) {
  // One decoder gets every block in turn and then Finish. Finish is where a sequence still held at
  // the end of the stream becomes a replacement, as TruncatedAtTheEnd and LeadAloneAtTheEnd
  // expect.
  Utf8Decoder decoder;
  std::string out;
  for (const std::string& block : blocks) decoder.Decode(block, out);
  decoder.Finish(out);
  return out;
}

struct DecodeCase {
  const char* name;
  std::string input;
  std::string expected;
};

// Lets googletest print a failing case by its name rather than dumping its raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class Utf8DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8DecodeTest, InOneBlock) { EXPECT_EQ(Decoded({GetParam().input}), GetParam().expected); }

// However the stream is cut in two, the text is the same: a sequence cut
// between the blocks is shown once, whole.
TEST_P(Utf8DecodeTest, SplitAtEveryPosition) {
  const DecodeCase& c = GetParam();
  // cut runs up to input.size() inclusive, so the first and last cuts hand the decoder an empty
  // block, which must change nothing.
  for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
    EXPECT_EQ(Decoded({c.input.substr(0, cut), c.input.substr(cut)}), c.expected) << "cut at " << cut;
  }
}

// And cut into single bytes.
TEST_P(Utf8DecodeTest, ByteByByte) {
  const DecodeCase& c = GetParam();
  std::vector<std::string> bytes;
  // Every byte is its own block, so a four-byte sequence stays held across three Decode calls
  // before it can be written.
  for (const char byte : c.input) bytes.emplace_back(1, byte);
  EXPECT_EQ(Decoded(bytes), c.expected);
}

// The last argument names each generated test after the case's name field, so names must stay
// unique and made of letters and digits. In the table, a prefix cut short gives one R and the next
// lead or ASCII byte starts afresh. Overlong, surrogate and too-high forms give one R per byte.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8DecodeTest,
    ::testing::Values(DecodeCase{"Ascii", "listplayers();\r\n", "listplayers();\r\n"},
                      DecodeCase{"TwoThreeAndFourBytes", "J\xC3\xB6rg \xE2\x82\xAC \xF0\x9F\x98\x80!",
                                 "J\xC3\xB6rg \xE2\x82\xAC \xF0\x9F\x98\x80!"},
                      DecodeCase{"Cyrillic", "\xD0\x98\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA",
                                 "\xD0\x98\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA"},
                      DecodeCase{"Edges", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                                 "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
                      DecodeCase{"LoneContinuationBytes",
                                 "a\x80\xBF"
                                 "b",
                                 "a" + R + R + "b"},
                      DecodeCase{"Latin1Text", "J\xF6rg", "J" + R + "rg"},
                      DecodeCase{"OverlongTwoBytes", "\xC0\xAF\xC1\xBF", R + R + R + R},
                      DecodeCase{"OverlongThreeBytes", "\xE0\x80\xAF", R + R + R},
                      DecodeCase{"OverlongFourBytes", "\xF0\x80\x80\xAF", R + R + R + R},
                      DecodeCase{"Surrogates", "\xED\xA0\x80\xED\xBF\xBF", R + R + R + R + R + R},
                      DecodeCase{"AboveTheLastCodePoint", "\xF4\x90\x80\x80", R + R + R + R},
                      DecodeCase{"LeadBytesThatBeginNothing", "\xF5\xF8\xFC\xFE\xFF", R + R + R + R + R},
                      DecodeCase{"CutShortByAnotherLead", "\xE2\x82\xC3\xB6", R + "\xC3\xB6"},
                      DecodeCase{"CutShortByAscii",
                                 "\xF0\x9F\x98"
                                 "a",
                                 R + "a"},
                      DecodeCase{"CutShortByALineEnd", "\xC3\r\n", R + "\r\n"},
                      DecodeCase{"TruncatedAtTheEnd", "ok\xF0\x9F\x98", "ok" + R},
                      DecodeCase{"LeadAloneAtTheEnd", "ok\xE2", "ok" + R}, DecodeCase{"EmptyStream", "", ""}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

// Held counts the bytes kept back. After "J" and a lone lead byte only "J" is written and one byte
// is held. The next block completes the sequence, which is appended whole, and nothing is held
// after that.
TEST(Utf8DecoderTest, HoldsACutSequenceUntilTheNextBlockAndShowsItOnce) {
  Utf8Decoder decoder;
  std::string out;
  decoder.Decode("J\xC3", out);
  EXPECT_EQ(out, "J");
  EXPECT_EQ(decoder.Held(), 1u);
  decoder.Decode("\xB6rg", out);
  EXPECT_EQ(out, "J\xC3\xB6rg");
  EXPECT_EQ(decoder.Held(), 0u);
}

// Reset drops the two held bytes without writing anything for them. The continuation byte that
// follows then has no lead and gives the single R, so the whole output is R + "a".
TEST(Utf8DecoderTest, ResetForgetsAHeldSequence) {
  Utf8Decoder decoder;
  std::string out;
  decoder.Decode("\xE2\x82", out);
  decoder.Reset();
  decoder.Decode(
      "\xAC"
      "a",
      out);
  decoder.Finish(out);
  EXPECT_EQ(out, R + "a");
}

// Each of the 256 single-byte streams: below 0x80 the byte comes out as itself. Every other byte,
// lone lead or stray continuation, gives exactly one replacement, through Finish when it was held.
TEST(Utf8DecoderTest, EveryByteValueAloneGivesItselfOrOneReplacement) {
  for (int value = 0; value < 256; ++value) {
    const std::string byte(1, static_cast<char>(value));
    EXPECT_EQ(Decoded({byte}), value < 0x80 ? byte : R) << value;
  }
}

// Latin-1 as UTF-8: ASCII as it is, every other byte its code point in
// two bytes, which the decoder passes as well-formed.
TEST(Latin1AsUtf8Test, EveryByteBecomesItsCodePoint) {
  const struct {
    std::string latin1;
    std::string utf8;
  } cases[] = {{"", ""}, {"abc", "abc"}, {"\x80", "\xC2\x80"}, {"Zo\xEB", "Zo\xC3\xAB"}, {"\xFF", "\xC3\xBF"}};
  for (const auto& c : cases) {
    // out starts with "kept " to show that the function appends and leaves text already there
    // untouched.
    std::string out = "kept ";
    AppendLatin1AsUtf8(c.latin1, out);
    EXPECT_EQ(out, "kept " + c.utf8);
  }
  // Every byte value is converted and then decoded. Getting the same bytes back shows that each
  // two-byte form is well-formed, not overlong, and not replaced.
  for (int byte = 0; byte < 256; ++byte) {
    std::string utf8;
    AppendLatin1AsUtf8(std::string(1, static_cast<char>(byte)), utf8);
    EXPECT_EQ(utf8.size(), byte < 0x80 ? 1u : 2u) << byte;
    EXPECT_EQ(Decoded({utf8}), utf8) << byte;
  }
}

}  // namespace
}  // namespace kestrova
