// Decoding UTF-8 that arrives in blocks: well-formed text passes, every
// ill-formed sequence becomes the replacement character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova {

// U+FFFD, the replacement character, in UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Appends latin1 (every byte one character, U+0000 to U+00FF) to out as
// UTF-8: bytes below 80 as they are, every other one as two bytes.
void AppendLatin1AsUtf8(std::string_view latin1, std::string& out);

// Turns a stream of bytes received in blocks into well-formed UTF-8.
//
// Well-formed sequences pass unchanged. Each maximal part of an ill-formed
// sequence becomes one U+FFFD, as Unicode recommends: a byte that can begin
// no sequence (80 to BF alone, C0, C1, F5 to FF), a sequence cut short by a
// byte that cannot continue it (the byte then starts afresh), an overlong
// form (E0 80, F0 80), a surrogate (ED A0 to ED BF) and a code point above
// U+10FFFF (F4 90 and up) all give one U+FFFD for the bytes up to where
// the sequence went wrong. No byte is dropped without a trace and none
// raises.
//
// A sequence that a block ends in the middle of is held (at most three
// bytes) and completed by the next block, so it is shown once, whole,
// however the stream is cut. Finish() ends the stream: a sequence still
// held becomes U+FFFD.
//
// Any one thread at a time.
class Utf8Decoder {
 public:
  // Appends the well-formed text of block to out (a held sequence first
  // when block completes it).
  void Decode(std::string_view block, std::string& out);
  // Appends U+FFFD for a sequence still held and forgets it.
  void Finish(std::string& out);
  // Forgets a held sequence (a new stream begins).
  void Reset();
  // Bytes of an unfinished sequence held from the last block.
  std::size_t Held() const { return held_; }

 private:
  // The bytes of the sequence under way, how many it has and how many it
  // needs in all.
  char sequence_[4] = {};
  std::size_t held_ = 0;
  std::size_t length_ = 0;
};

}  // namespace kestrova
