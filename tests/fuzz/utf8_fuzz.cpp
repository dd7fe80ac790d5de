// Fuzz target: the incremental UTF-8 decoder over a stream cut into blocks.
//
// Input layout: byte 0 sets the block size (1 to 256); the rest is the
// stream. The output must be well-formed UTF-8 (checked by a decoder of its
// own here), the same whatever the block size, every well-formed input must
// come out unchanged, and no input byte may vanish: the output holds at
// least one character for every four input bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/utf8_decoder.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "utf-8 decoder broken: %s\n", what);
  std::abort();
}

// Characters of text when it is well-formed UTF-8 (strict: shortest forms,
// no surrogates, nothing above U+10FFFF); -1 when it is not.
long WellFormedCharacters(std::string_view text) {
  long characters = 0;
  for (std::size_t at = 0; at < text.size(); ++characters) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return -1;
    }
    if (at + length > text.size()) return -1;
    for (std::size_t i = 1; i < length; ++i) {
      const auto byte = static_cast<unsigned char>(text[at + i]);
      if ((byte & 0xC0) != 0x80) return -1;
      code = (code << 6) | (byte & 0x3F);
    }
    constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
    at += length;
  }
  return characters;
}

std::string Decode(std::string_view stream, std::size_t blockSize) {
  kestrova::Utf8Decoder decoder;
  std::string out;
  for (std::size_t offset = 0; offset < stream.size(); offset += blockSize) {
    decoder.Decode(stream.substr(offset, blockSize), out);
  }
  decoder.Finish(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t blockSize = static_cast<std::size_t>(input[0]) + 1;
  const std::string_view stream(reinterpret_cast<const char*>(input + 1), size - 1);
  const std::string out = Decode(stream, blockSize);
  const long characters = WellFormedCharacters(out);
  if (characters < 0) Fail("the output is not well-formed UTF-8");
  if (out != Decode(stream, stream.size() + 1)) Fail("the output depends on how the stream is cut");
  if (WellFormedCharacters(stream) >= 0 && out != stream) Fail("well-formed input was changed");
  if (static_cast<std::size_t>(characters) * 4 < stream.size()) Fail("input bytes vanished");
  return 0;
}
