// Region records from text: the character pairs, well-formed records, and every malformed one refused.
#include "widgets/region_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {
namespace {

// Packs each value as four bytes, least significant first, so a record can be written as plain
// numbers; a negative value goes through its two's-complement bits, e.g. 32 becomes 20 00 00 00
// and -1 becomes FF FF FF FF.
std::string Record(std::vector<std::int32_t> values) {
  std::string bytes;
  for (const std::int32_t v : values) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i) & 0xFF));
  }
  return bytes;
}

TEST(RegionStringTest, DecodesCharacterPairs) {
  // "!" + code 128 is byte 0; any other first character is its own code and
  // its partner is ignored; a last odd character is ignored.
  EXPECT_EQ(DecodeRegionString(std::string("!\x80") + "Ax" + "!A" + "z"), std::string("\0A\xC1", 3));
  EXPECT_EQ(DecodeRegionString(""), "");
}

TEST(RegionRecordTest, ReadsTheRectanglesOfAWellFormedRecord) {
  // A 32-byte header (header size 32, type 1, count 2, byte length 32 for two 16-byte rectangles,
  // bounds 0,0,30,20), then each rectangle as left, top, right, bottom.
  const std::optional<QRegion> region = RegionFromRecord(Record({32, 1, 2, 32, 0, 0, 30, 20,  //
                                                                 0, 0, 30, 10, 10, 10, 20, 20}));
  ASSERT_TRUE(region.has_value());
  // QRegion takes a width and a height, so the rectangle from (10,10) to (20,20) is QRegion(10,
  // 10, 10, 10).
  EXPECT_EQ(*region, QRegion(0, 0, 30, 10) + QRegion(10, 10, 10, 10));
}

TEST(RegionRecordTest, WrittenRegionReadsBackThroughItsText) {
  const QRegion ring = QRegion(0, 0, 40, 40) - QRegion(10, 10, 20, 20);
  const std::string text = EncodeRegionString(RegionRecord(ring));
  // The encoded text must hold no carriage return or line feed.
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(RegionFromRecord(DecodeRegionString(text)), ring);
}

struct MalformedCase {
  const char* what;
  std::string record;
};

// Lets gtest name a failing case by its description rather than dumping the record's bytes.
void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.what; }

class MalformedRecordTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedRecordTest, IsRefused) { EXPECT_FALSE(RegionFromRecord(GetParam().record).has_value()); }

// Malformed cases either cut this record or change one field: 31 bytes is one short of the header,
// and 40 bytes leaves half of the only rectangle.
const std::string kOneRectangle = Record({32, 1, 1, 16, 0, 0, 5, 5, 0, 0, 5, 5});

INSTANTIATE_TEST_SUITE_P(
    Records, MalformedRecordTest,
    ::testing::Values(MalformedCase{"empty", ""}, MalformedCase{"header cut short", kOneRectangle.substr(0, 31)},
                      MalformedCase{"header size", Record({48, 1, 1, 16, 0, 0, 5, 5, 0, 0, 5, 5})},
                      MalformedCase{"type", Record({32, 2, 1, 16, 0, 0, 5, 5, 0, 0, 5, 5})},
                      MalformedCase{"count above the length", Record({32, 1, 2, 32, 0, 0, 5, 5, 0, 0, 5, 5})},
                      MalformedCase{"count below the length", Record({32, 1, 0, 0, 0, 0, 5, 5, 0, 0, 5, 5})},
                      MalformedCase{"huge count", Record({32, 1, 0x7FFFFFFF, 0, 0, 0, 5, 5, 0, 0, 5, 5})},
                      MalformedCase{"negative count", Record({32, 1, -1, 0, 0, 0, 5, 5})},
                      MalformedCase{"a rectangle cut short", kOneRectangle.substr(0, 40)},
                      MalformedCase{"inverted rectangle", Record({32, 1, 1, 16, 0, 0, 5, 5, 5, 0, 0, 5})},
                      MalformedCase{"huge rectangle", Record({32, 1, 1, 16, 0, 0, 5, 5, 0, 0, 1 << 28, 5})}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) {
      // gtest parameter names may hold only letters, digits and underscores, so the spaces in each
      // description become underscores.
      std::string name = info.param.what;
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace kestrova
