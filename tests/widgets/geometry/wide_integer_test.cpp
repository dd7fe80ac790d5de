// The portable 128-bit integer the outline geometry multiplies in on 32-bit
// compilers: known values everywhere, and the compiler's own 128-bit integer
// as the reference where there is one.
#include "widgets/geometry/wide_integer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace kestrova::outline_internal {
namespace {

using Wide = PortableInt128;

TEST(PortableInt128Test, KnownProductsSumsAndOrder) {
  const Wide two40 = Wide{1} << 40;
  EXPECT_EQ(two40 * two40, Wide{1} << 80);
  EXPECT_EQ(Wide{-3} * Wide{5}, Wide{-15});
  EXPECT_EQ(Wide{-3} * Wide{-5}, Wide{15});
  EXPECT_EQ(-(Wide{1} << 70) + (Wide{1} << 70), Wide{0});
  // A carry out of the low word and a borrow into it.
  const Wide allLow = (Wide{1} << 64) - Wide{1};
  EXPECT_EQ(allLow + Wide{1}, Wide{1} << 64);
  EXPECT_EQ((Wide{1} << 64) - Wide{1}, allLow);
  EXPECT_LT(Wide{-1}, Wide{0});
  EXPECT_LT(-(Wide{1} << 80), Wide{std::numeric_limits<std::int64_t>::min()});
  EXPECT_GT(Wide{1} << 64, Wide{std::numeric_limits<std::int64_t>::max()});
  EXPECT_GT(allLow, Wide{0});
  EXPECT_EQ(static_cast<long double>(Wide{1} << 70), 1180591620717411303424.0L);
  EXPECT_EQ(static_cast<long double>(-(Wide{3} << 64)), -55340232221128654848.0L);
  // Coordinate differences as the geometry forms them: below 2^33 each.
  const std::int64_t big = (std::int64_t{1} << 33) - 1;
  EXPECT_EQ(Wide{big} * Wide{big} - Wide{big} * Wide{big - 1}, Wide{big});
}

#if defined(__SIZEOF_INT128__)
// Two's-complement words of a built-in value, to compare without converting.
Wide FromBuiltIn(__int128 value) {
  const auto high = static_cast<std::int64_t>(value >> 64);
  const auto low = static_cast<std::uint64_t>(value);
  return (Wide{high} << 64) + (Wide{static_cast<std::int64_t>(low >> 1)} << 1) +
         Wide{static_cast<std::int64_t>(low & 1)};
}

TEST(PortableInt128Test, AgreesWithTheBuiltInTypeOnRandomOperands) {
  std::mt19937_64 random(20261213);
  // Operands of every size up to 2^62 in magnitude, both signs, and zero.
  std::vector<std::int64_t> operands{0, 1, -1, std::int64_t{1} << 62, -(std::int64_t{1} << 62)};
  for (int shift = 0; shift < 63; shift += 3) {
    for (int i = 0; i < 8; ++i) {
      const auto value = static_cast<std::int64_t>(random() >> (1 + shift));
      operands.push_back(i % 2 == 0 ? value : -value);
    }
  }
  for (const std::int64_t a : operands) {
    for (const std::int64_t b : operands) {
      const __int128 x = a;
      const __int128 y = b;
      SCOPED_TRACE(testing::Message() << a << " and " << b);
      ASSERT_EQ(Wide{a} * Wide{b}, FromBuiltIn(x * y));
      ASSERT_EQ(Wide{a} * Wide{b} - Wide{b}, FromBuiltIn(x * y - y));
      ASSERT_EQ(Wide{a} * Wide{b} + Wide{a} * Wide{a}, FromBuiltIn(x * y + x * x));
      ASSERT_EQ(Wide{a} * Wide{b} < Wide{b} * Wide{b}, x * y < y * y);
      ASSERT_EQ(Wide{a} * Wide{b} == Wide{b} * Wide{a}, true);
      ASSERT_EQ(static_cast<long double>(Wide{a} * Wide{b}), static_cast<long double>(x * y));
    }
  }
}
#endif

}  // namespace
}  // namespace kestrova::outline_internal
