// NUL and IAC search: memchr for each, or both at once in 64-byte vectors.
#include "telnet/byte_search.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "telnet/protocol.h"

#if KESTROVA_WIDE_LOOPS
#include <immintrin.h>
#endif

namespace kestrova {

namespace {

// The wide search adds one to every byte and looks for 0 and 1.
static_assert(telnet::kIac == 255);

#if KESTROVA_WIDE_LOOPS
// The bytes of v that are NUL or IAC, as a mask.
KESTROVA_WIDE_TARGET inline std::uint64_t NulOrIacBits(__m512i v) {
  const __m512i one = _mm512_set1_epi8(1);
  return _mm512_cmple_epu8_mask(_mm512_add_epi8(v, one), one);
}

KESTROVA_WIDE_TARGET const char* FindWide(const char* from, const char* end) {
  const __m512i one = _mm512_set1_epi8(1);
  // A NUL or IAC is often near (a NUL after each line end): the next 128
  // bytes a vector at a time, then plain text 256 bytes a round.
  for (int single = 0; single < 2 && end - from >= 64; ++single) {
    const std::uint64_t hits = NulOrIacBits(_mm512_loadu_si512(from));
    if (hits != 0) return from + std::countr_zero(hits);
    from += 64;
  }
  while (end - from >= 256) {
    const __m512i a = _mm512_add_epi8(_mm512_loadu_si512(from), one);
    const __m512i b = _mm512_add_epi8(_mm512_loadu_si512(from + 64), one);
    const __m512i c = _mm512_add_epi8(_mm512_loadu_si512(from + 128), one);
    const __m512i d = _mm512_add_epi8(_mm512_loadu_si512(from + 192), one);
    const __m512i lowest = _mm512_min_epu8(_mm512_min_epu8(a, b), _mm512_min_epu8(c, d));
    if (_mm512_cmple_epu8_mask(lowest, one) != 0) break;
    from += 256;
  }
  while (end - from >= 64) {
    const std::uint64_t hits = NulOrIacBits(_mm512_loadu_si512(from));
    if (hits != 0) return from + std::countr_zero(hits);
    from += 64;
  }
  if (from < end) {
    // The bytes past end are masked off and never read.
    const std::uint64_t valid = (std::uint64_t{1} << (end - from)) - 1;
    const std::uint64_t hits = NulOrIacBits(_mm512_maskz_loadu_epi8(valid, from)) & valid;
    if (hits != 0) return from + std::countr_zero(hits);
  }
  return nullptr;
}
#endif

}  // namespace

NulOrIacFinder::NulOrIacFinder(std::string_view block, bool wide) : block_(block), wide_(wide) {}

std::size_t NulOrIacFinder::Search(std::size_t from) {
  const char* const start = block_.data() + from;
#if KESTROVA_WIDE_LOOPS
  const char* const found = wide_ ? FindWide(start, block_.data() + block_.size()) : FindPortable(start);
#else
  const char* const found = FindPortable(start);
#endif
  return found == nullptr ? std::string_view::npos : static_cast<std::size_t>(found - block_.data());
}

const char* NulOrIacFinder::FindPortable(const char* from) {
  const char* const end = block_.data() + block_.size();
  if (iac_ == nullptr || iac_ < from) {
    const void* found = std::memchr(from, telnet::kIac, static_cast<std::size_t>(end - from));
    iac_ = found == nullptr ? end : static_cast<const char*>(found);
  }
  const void* nul = std::memchr(from, 0, static_cast<std::size_t>(iac_ - from));
  if (nul != nullptr) return static_cast<const char*>(nul);
  return iac_ == end ? nullptr : iac_;
}

}  // namespace kestrova
