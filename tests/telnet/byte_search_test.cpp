// Tests of the NUL and IAC search of received blocks: the portable and the
// wide search against a plain scan, wherever the bytes lie in the block.
#include "telnet/byte_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/both_loops.h"

namespace kestrova {
namespace {

constexpr char kNul = '\0';
constexpr char kIacByte = static_cast<char>(0xff);

// A block of length bytes with NUL or IAC (alternately) at the given
// positions. The other bytes run through 1 to 254, the neighbours of both.
std::string Block(std::size_t length, const std::vector<std::size_t>& at) {
  std::string block(length, 'x');
  for (std::size_t i = 0; i < length; ++i) block[i] = static_cast<char>(1 + i % 254);
  bool iac = false;
  for (const std::size_t position : at) {
    if (position < length) block[position] = iac ? kIacByte : kNul;
    iac = !iac;
  }
  return block;
}

// Walks the block as the engine does, from each hit on past it (skip bytes
// further, as a command consumes them), and compares every answer with a
// plain scan.
void ExpectSameHits(const std::string& block, bool wide, std::size_t skip) {
  NulOrIacFinder finder(block, wide);
  std::size_t from = 0;
  while (true) {
    const auto expected = std::find_if(block.begin() + static_cast<std::ptrdiff_t>(std::min(from, block.size())),
                                       block.end(), [](char byte) { return byte == kNul || byte == kIacByte; });
    const std::size_t found = finder.next(from);
    if (expected == block.end()) {
      ASSERT_EQ(found, std::string::npos) << "from " << from;
      return;
    }
    ASSERT_EQ(found, static_cast<std::size_t>(expected - block.begin())) << "from " << from;
    from = found + skip;
  }
}

using NulOrIacFinderTest = BothLoopsTest;

TEST_P(NulOrIacFinderTest, FindsEveryNulAndIacWhereverItLies) {
  // Lengths around the 64-byte vectors and the 256-byte rounds.
  const std::vector<std::size_t> lengths = {0, 1, 2, 63, 64, 65, 255, 256, 257, 320, 700};
  // Positions at the starts and ends of vectors and rounds.
  const std::vector<std::size_t> positions = {0, 1, 62, 63, 64, 65, 127, 128, 191, 192, 255, 256, 257, 319, 511, 699};
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(testing::Message() << "length " << length);
    ExpectSameHits(Block(length, {}), GetParam(), 1);
    for (const std::size_t position : positions) {
      SCOPED_TRACE(testing::Message() << "at " << position);
      ExpectSameHits(Block(length, {position}), GetParam(), 1);
      ExpectSameHits(Block(length, {length > 0 ? length - 1 : 0, position}), GetParam(), 1);
    }
    ExpectSameHits(Block(length, positions), GetParam(), 1);
    ExpectSameHits(Block(length, positions), GetParam(), 3);
  }
}

TEST_P(NulOrIacFinderTest, DenseAndRunTogetherBytes) {
  std::vector<std::size_t> everySeventh;
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < 600; ++i) {
    if (i % 7 == 3) everySeventh.push_back(i);
    all.push_back(i);
  }
  for (const std::size_t skip : {1, 2, 3}) {
    ExpectSameHits(Block(600, everySeventh), GetParam(), skip);
    ExpectSameHits(Block(600, all), GetParam(), skip);
  }
  // IAC after a long run of NULs and the other way round: the portable
  // search remembers the next IAC while it passes NULs.
  std::string mixed(300, kNul);
  mixed += std::string(5, 'a') + kIacByte + std::string(300, 'b') + kIacByte;
  ExpectSameHits(mixed, GetParam(), 1);
}

INSTANTIATE_TEST_SUITE_P(Searches, NulOrIacFinderTest, testing::Bool(), LoopsName);

}  // namespace
}  // namespace kestrova
