// Decoding UTF-8 that arrives in blocks, with the replacement character for ill-formed sequences.
#include "text/utf8_decoder.h"

#include "text/utf8.h"

namespace kestrova {

void Utf8Decoder::Decode(std::string_view block, std::string& out) {
  out.reserve(out.size() + block.size() + held_);
  std::size_t at = 0;
  const std::size_t size = block.size();
  while (at < size) {
    if (held_ == 0) {
      // ASCII runs go in one piece.
      std::size_t run = at;
      while (run < size && static_cast<unsigned char>(block[run]) < 0x80) ++run;
      out.append(block.data() + at, run - at);
      at = run;
      if (at == size) break;
      const auto lead = static_cast<unsigned char>(block[at]);
      length_ = Utf8LeadLength(lead);
      if (length_ == 0) {
        out.append(kReplacementCharacter);
        ++at;
        continue;
      }
      sequence_[0] = block[at];
      held_ = 1;
      ++at;
      continue;
    }
    const auto byte = static_cast<unsigned char>(block[at]);
    if (!Utf8Continues(static_cast<unsigned char>(sequence_[0]), held_, byte)) {
      // The sequence went wrong here: its bytes so far are one U+FFFD, and
      // this byte starts afresh.
      out.append(kReplacementCharacter);
      held_ = 0;
      continue;
    }
    sequence_[held_++] = block[at++];
    if (held_ == length_) {
      out.append(sequence_, held_);
      held_ = 0;
    }
  }
}

void Utf8Decoder::Finish(std::string& out) {
  if (held_ > 0) out.append(kReplacementCharacter);
  held_ = 0;
}

void Utf8Decoder::Reset() { held_ = 0; }

void AppendLatin1AsUtf8(std::string_view latin1, std::string& out) {
  out.reserve(out.size() + latin1.size());
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
}

}  // namespace kestrova
