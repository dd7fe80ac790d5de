// Signed integers twice as wide as std::int64_t, for exact products of
// coordinate differences (up to about 2^66) and their sums and comparisons.
// WideInt is the compiler's own 128-bit integer where it has one; elsewhere
// (32-bit compilers) it is PortableInt128, which computes the same values.
#pragma once

#include <compare>
#include <cstdint>

namespace kestrova::outline_internal {

// A two's-complement 128-bit integer: high word signed, low word unsigned.
// Addition, subtraction and multiplication wrap modulo 2^128 as the
// built-in type does; the geometry never comes near that.
class PortableInt128 {
 public:
  constexpr PortableInt128() = default;
  constexpr PortableInt128(std::int64_t value)  // NOLINT(google-explicit-constructor): an integer type
      : high_(value < 0 ? -1 : 0), low_(static_cast<std::uint64_t>(value)) {}

  friend constexpr PortableInt128 operator+(PortableInt128 a, PortableInt128 b) {
    const std::uint64_t low = a.low_ + b.low_;
    const std::uint64_t carry = low < a.low_ ? 1 : 0;
    return FromWords(static_cast<std::uint64_t>(a.high_) + static_cast<std::uint64_t>(b.high_) + carry, low);
  }
  friend constexpr PortableInt128 operator-(PortableInt128 a) {
    // ~a + 1
    return FromWords(~static_cast<std::uint64_t>(a.high_), ~a.low_) + PortableInt128(1);
  }
  friend constexpr PortableInt128 operator-(PortableInt128 a, PortableInt128 b) { return a + -b; }
  friend constexpr PortableInt128 operator*(PortableInt128 a, PortableInt128 b) {
    // The low 128 bits of the product: the full product of the low words,
    // plus the cross terms moved up one word (their high halves drop out).
    const Words product = MultiplyWords(a.low_, b.low_);
    const std::uint64_t cross =
        a.low_ * static_cast<std::uint64_t>(b.high_) + static_cast<std::uint64_t>(a.high_) * b.low_;
    return FromWords(product.high + cross, product.low);
  }
  friend constexpr PortableInt128 operator<<(PortableInt128 a, int shift) {
    if (shift <= 0) return a;
    if (shift >= 64) return FromWords(a.low_ << (shift - 64), 0);
    return FromWords((static_cast<std::uint64_t>(a.high_) << shift) | (a.low_ >> (64 - shift)), a.low_ << shift);
  }
  friend constexpr bool operator==(PortableInt128 a, PortableInt128 b) = default;
  friend constexpr std::strong_ordering operator<=>(PortableInt128 a, PortableInt128 b) {
    if (a.high_ != b.high_) return a.high_ <=> b.high_;
    return a.low_ <=> b.low_;
  }

  explicit operator long double() const {
    if (high_ < 0) return -static_cast<long double>(-*this);
    return static_cast<long double>(static_cast<std::uint64_t>(high_)) * 18446744073709551616.0L +
           static_cast<long double>(low_);
  }

 private:
  struct Words {
    std::uint64_t high;
    std::uint64_t low;
  };
  static constexpr PortableInt128 FromWords(std::uint64_t high, std::uint64_t low) {
    PortableInt128 value;
    value.high_ = static_cast<std::int64_t>(high);
    value.low_ = low;
    return value;
  }
  // The full 128-bit product of two 64-bit words, from 32-bit halves.
  static constexpr Words MultiplyWords(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t aLow = a & 0xffffffffu;
    const std::uint64_t aHigh = a >> 32;
    const std::uint64_t bLow = b & 0xffffffffu;
    const std::uint64_t bHigh = b >> 32;
    const std::uint64_t lowLow = aLow * bLow;
    const std::uint64_t highLow = aHigh * bLow;
    const std::uint64_t lowHigh = aLow * bHigh;
    const std::uint64_t highHigh = aHigh * bHigh;
    const std::uint64_t middle = (lowLow >> 32) + (highLow & 0xffffffffu) + (lowHigh & 0xffffffffu);
    return {highHigh + (highLow >> 32) + (lowHigh >> 32) + (middle >> 32), (middle << 32) | (lowLow & 0xffffffffu)};
  }

  std::int64_t high_ = 0;
  std::uint64_t low_ = 0;
};

#if defined(__SIZEOF_INT128__)
using WideInt = __int128;
#else
using WideInt = PortableInt128;
#endif

}  // namespace kestrova::outline_internal
