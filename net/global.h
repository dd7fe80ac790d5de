// Small helpers shared by the core libraries: tokenizing, search, clocks, process and thread identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova {

// 1-based position of the first occurrence of sub in text, 0 when absent
// (an empty sub is never found). Byte-wise: text is 8-bit and single-byte.
std::size_t FindSubstring(std::string_view sub, std::string_view text);

// Returns the part of text before the first delimiter (the whole text when
// there is none). With remove, text loses that part and the delimiter (or
// becomes empty when there was none).
std::string CutToken(std::string& text, std::string_view delimiter, bool remove);

// Milliseconds since an arbitrary fixed start, wrapping after 2^32 ms.
std::uint32_t MsTicks();

// The current process identifier.
std::uint32_t ProcessTag();

// True when called from the program's main thread: the thread that loaded this
// library, or the one named by MarkMainThread.
bool OnMainThread();

// Declares the calling thread to be the main thread. Call once at start-up
// when the main thread is not the one that ran static initialisation.
void MarkMainThread();

template <typename T>
constexpr T Min(T a, T b) {
  return b < a ? b : a;
}

}  // namespace kestrova
