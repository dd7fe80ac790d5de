// Line feed copy: a line at a time in 16-byte pieces, or 64 bytes at a time
// whatever the lines, squeezing out the CR of each CR LF.
#include "cli/line_feed_copy.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string_view>

#include "text/line_breaks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if KESTROVA_WIDE_LOOPS
#include <immintrin.h>
#endif

namespace kestrova {

namespace {

// Copies text from in up to its first CR or LF, or up to end, to out, and
// returns where it stopped; out is advanced past the copy. Sixteen bytes at
// a time are copied and searched where the processor offers it; such a copy
// may write up to 16 bytes past the end of what it copies.
const char* CopyToLineBreak(const char* in, const char* end, char*& out) {
#if defined(__SSE2__)
  while (end - in >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
    const unsigned hits = lineBreakBits(chunk);
    if (hits != 0) {
      const int before = std::countr_zero(hits);
      out += before;
      return in + before;
    }
    in += 16;
    out += 16;
  }
#endif
  while (in < end && *in != '\r' && *in != '\n') *out++ = *in++;
  return in;
}

const char* CopyByLines(const char* in, const char* stop, const char* end, char*& out, const char* base,
                        std::vector<std::size_t>& feeds) {
  while ((in = CopyToLineBreak(in, stop, out)) < stop) {
    feeds.push_back(static_cast<std::size_t>(out - base));
    *out++ = '\n';
    in += lineBreakLength(std::string_view(in, static_cast<std::size_t>(end - in)), 0);
  }
  return in;
}

#if KESTROVA_WIDE_LOOPS
// Each 64 bytes are loaded, their lone CRs turned into LF, the CRs of CR LF
// squeezed out (a compress of the bytes kept), and the result stored whole;
// where the kept breaks land comes from the same masks. The offsets gather
// in a local array, the first two of each 64 bytes written whether they
// exist or not (so that a usual piece of text costs no branch on how many
// lines it ends), and join feeds in runs.
KESTROVA_WIDE_TARGET const char* CopyWide(const char* in, const char* stop, const char* end, char*& outRef,
                                          const char* base, std::vector<std::size_t>& feeds) {
  constexpr std::size_t kGathered = 512;
  std::size_t gathered[kGathered + 64];
  std::size_t count = 0;
  char* out = outRef;
  const __m512i carriageReturn = _mm512_set1_epi8('\r');
  const __m512i lineFeed = _mm512_set1_epi8('\n');
  while (in < stop) {
    const auto length = static_cast<unsigned>(std::min<std::ptrdiff_t>(64, stop - in));
    const std::uint64_t valid = length == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
    // The bytes past stop are masked off and never read.
    const __m512i bytes = _mm512_maskz_loadu_epi8(valid, in);
    const std::uint64_t returns = _mm512_mask_cmpeq_epi8_mask(valid, bytes, carriageReturn);
    const std::uint64_t feedsIn = _mm512_mask_cmpeq_epi8_mask(valid, bytes, lineFeed);
    // A CR is dropped where an LF follows it, in these bytes or just after them.
    const bool feedFollows = in + length < end && in[length] == '\n';
    const std::uint64_t followedByFeed = (feedsIn >> 1) | (feedFollows ? std::uint64_t{1} << (length - 1) : 0);
    const std::uint64_t kept = valid & ~(returns & followedByFeed);
    const __m512i unified = _mm512_mask_blend_epi8(returns, bytes, lineFeed);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, unified));
    const auto at = static_cast<std::size_t>(out - base);
    std::uint64_t breaks = _pext_u64((returns | feedsIn) & kept, kept);
    const auto found = static_cast<std::size_t>(std::popcount(breaks));
    gathered[count] = at + static_cast<std::size_t>(std::countr_zero(breaks));
    breaks &= breaks - 1;
    gathered[count + 1] = at + static_cast<std::size_t>(std::countr_zero(breaks));
    if (found > 2) {
      for (std::size_t next = count + 2; (breaks &= breaks - 1) != 0; ++next) {
        gathered[next] = at + static_cast<std::size_t>(std::countr_zero(breaks));
      }
    }
    count += found;
    if (count >= kGathered) {
      feeds.insert(feeds.end(), gathered, gathered + count);
      count = 0;
    }
    out += std::popcount(kept);
    in += length;
  }
  feeds.insert(feeds.end(), gathered, gathered + count);
  outRef = out;
  return in;
}
#endif

}  // namespace

const char* CopyWithLineFeeds(const char* in, const char* stop, const char* end, char*& out, const char* base,
                              std::vector<std::size_t>& feeds, bool wide) {
#if KESTROVA_WIDE_LOOPS
  if (wide) return CopyWide(in, stop, end, out, base, feeds);
#else
  static_cast<void>(wide);
#endif
  return CopyByLines(in, stop, end, out, base, feeds);
}

}  // namespace kestrova
