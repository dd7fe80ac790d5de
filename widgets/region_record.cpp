// Region records in their binary and text forms, read defensively: the text comes from a file.
#include "widgets/region_record.h"

#include <cstdint>

namespace kestrova {
namespace {

// The header is eight little-endian 32-bit fields: header size, type, rectangle count, rectangle
// bytes, then the bounding box. RegionFromRecord checks only the first three.
constexpr std::size_t kHeaderSize = 32;
// Each rectangle holds left, top, right and bottom, with right and bottom one past the last pixel.
constexpr std::size_t kRectangleSize = 16;
constexpr std::int32_t kRectangleType = 1;
// The largest coordinate a region of the platform can hold.
constexpr std::int64_t kCoordinateLimit = std::int64_t{1} << 27;
constexpr char kEscape = '!';

// Reads little-endian with no bounds check, so offset + 4 must not pass the end.
// RegionFromRecord's size checks guarantee this for every offset it reads.
std::int32_t ReadInt32(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

void WriteInt32(std::string& bytes, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(bits >> (8 * i) & 0xFF));
}

// Strict on both sides, so plus or minus 2^27 itself is refused.
bool InRange(std::int32_t value) { return value > -kCoordinateLimit && value < kCoordinateLimit; }

}  // namespace

// Each pair of characters gives one byte. After the escape, the byte is the second character plus
// 128 mod 256, e.g. '!' then 0x8A gives 0x0A. Otherwise it is the first character, and its filler
// is ignored. A trailing odd character is dropped.
std::string DecodeRegionString(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const auto first = static_cast<unsigned char>(text[i]);
    const auto second = static_cast<unsigned char>(text[i + 1]);
    bytes.push_back(static_cast<char>(first == kEscape ? (second + 128) & 0xFF : first));
  }
  return bytes;
}

std::optional<QRegion> RegionFromRecord(std::string_view record) {
  if (record.size() < kHeaderSize) return std::nullopt;
  if (ReadInt32(record, 0) != static_cast<std::int32_t>(kHeaderSize)) return std::nullopt;
  if (ReadInt32(record, 4) != kRectangleType) return std::nullopt;
  const std::int64_t count = ReadInt32(record, 8);
  // The count must equal the number of whole 16-byte rectangles after the header, e.g. 64 bytes
  // give 2. A negative count fails.
  if (count < 0 || (record.size() - kHeaderSize) % kRectangleSize != 0 ||
      static_cast<std::uint64_t>(count) != (record.size() - kHeaderSize) / kRectangleSize) {
    return std::nullopt;
  }
  QRegion region;
  for (std::size_t offset = kHeaderSize; offset < record.size(); offset += kRectangleSize) {
    const std::int32_t left = ReadInt32(record, offset);
    const std::int32_t top = ReadInt32(record, offset + 4);
    const std::int32_t right = ReadInt32(record, offset + 8);
    const std::int32_t bottom = ReadInt32(record, offset + 12);
    if (!InRange(left) || !InRange(top) || !InRange(right) || !InRange(bottom)) return std::nullopt;
    // An inverted rectangle fails the whole record. Zero-width or zero-height ones are accepted
    // but add nothing to the region.
    if (right < left || bottom < top) return std::nullopt;
    if (right > left && bottom > top) region += QRect(left, top, right - left, bottom - top);
  }
  return region;
}

std::string RegionRecord(const QRegion& region) {
  std::string record;
  const QRect bounds = region.boundingRect();
  WriteInt32(record, static_cast<std::int32_t>(kHeaderSize));
  WriteInt32(record, kRectangleType);
  // The rectangle count and byte size are cast to 32 bits. The bounds and rectangles store right
  // and bottom as left + width and top + height, the exclusive form RegionFromRecord reads.
  WriteInt32(record, static_cast<std::int32_t>(region.rectCount()));
  WriteInt32(record, static_cast<std::int32_t>(region.rectCount() * kRectangleSize));
  for (const int value :
       {bounds.left(), bounds.top(), bounds.left() + bounds.width(), bounds.top() + bounds.height()}) {
    WriteInt32(record, value);
  }
  for (const QRect& r : region) {
    for (const int value : {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}) WriteInt32(record, value);
  }
  return record;
}

std::string EncodeRegionString(std::string_view record) {
  std::string text;
  text.reserve(record.size() * 2);
  for (const char c : record) {
    const auto byte = static_cast<unsigned char>(c);
    // A byte that is a visible character stands for itself (with a filler);
    // control bytes, blanks and the escape are escaped into the upper half,
    // so the text never holds a line break.
    if (byte > ' ' && byte != 0x7F && c != kEscape) {
      text += c;
      text += '.';
    } else {
      // Escaped bytes land on 0x80 to 0xA1 or 0xFF, e.g. a space becomes '!' then 0xA0.
      // DecodeRegionString adds 128 back to recover the byte.
      text += kEscape;
      text += static_cast<char>((byte + 128) & 0xFF);
    }
  }
  return text;
}

}  // namespace kestrova
