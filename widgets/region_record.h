// The text form of a region record (StringButtonRegion): decoding it into a region, and writing one.
#pragma once

#include <QRegion>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The bytes a region string stands for: one byte per two characters (a last
// odd character is ignored); "!" followed by c gives (code of c - 128)
// modulo 256, any other first character gives its own code and the second
// character is ignored. Thread: any.
std::string DecodeRegionString(std::string_view text);

// The region described by a region record: a 32-byte header (header size 32,
// type 1 = rectangles, rectangle count, buffer size, bounds; little-endian
// 32-bit fields) followed by exactly count rectangles of four 32-bit values
// (left, top, right, bottom, right and bottom exclusive). Nothing when the
// record is not well formed: short, a wrong header size or type, a count
// that does not match the length, an inverted rectangle or a coordinate
// beyond +-2^27. Empty rectangles add nothing. Reads no byte past the
// record. Thread: any.
std::optional<QRegion> RegionFromRecord(std::string_view record);

// The region record of region and its text form, which DecodeRegionString
// and RegionFromRecord turn back into region.
std::string RegionRecord(const QRegion& region);
std::string EncodeRegionString(std::string_view record);

}  // namespace kestrova
