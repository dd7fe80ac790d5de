// The search for the bytes of received text that the telnet engine acts on.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/wide_vectors.h"

namespace kestrova {

// Finds, from left to right, the NUL (dropped) and IAC (a command begins)
// bytes of one block of received data. The portable search looks for the
// next IAC once and for NUL only in front of it, so a block is searched at
// most once for each of the two however many NULs it holds; the wide one
// looks for both at once, 64 bytes at a time.
class NulOrIacFinder {
 public:
  // wide chooses the 512-bit search; it may be true only where
  // WideLoopsAvailable() is.
  explicit NulOrIacFinder(std::string_view block, bool wide = WideLoopsAvailable());

  // Position of the first NUL or IAC at or after from; npos when there is
  // none. Each call's from must be at least the previous call's.
  std::size_t next(std::size_t from) {
    if (from >= block_.size()) return std::string_view::npos;
    // Runs between commands are often empty (IAC IAC IAC ...): a byte found
    // at once costs no search.
    if (IsNulOrIac(block_[from])) return from;
    return Search(from + 1);
  }

 private:
  // True for NUL and IAC: adding one turns them into 0 and 1, and no other
  // byte.
  static constexpr bool IsNulOrIac(char byte) { return static_cast<unsigned char>(byte + 1) <= 1; }

  std::size_t Search(std::size_t from);
  const char* FindPortable(const char* from);

  std::string_view block_;
  // The first IAC at or after the last search for one (the block's end when
  // there is none); nullptr before the first search.
  const char* iac_ = nullptr;
  bool wide_;
};

}  // namespace kestrova
