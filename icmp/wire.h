// ICMP echo wire formats: the Internet checksum, the echo request we send and
// the datagram the raw socket hands back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrova {

// The one's complement sum of data (RFC 1071): 16-bit words read least
// significant byte first, an odd last byte added as a value 0..255, the carries
// folded back into 16 bits. Pure; any thread.
std::uint16_t InternetSum(std::span<const std::uint8_t> data);

// The Internet checksum of data: the complement of InternetSum. Stored least
// significant byte first it gives the standard checksum on the wire; over data
// that already holds its valid checksum the result is 0. Pure; any thread.
std::uint16_t InternetChecksum(std::span<const std::uint8_t> data);

// The echo request as it goes to the raw socket (the system adds the IP
// header). Multi-byte fields are stored least significant byte first.
//
//     0        1        2        3
//  +--------+--------+--------+--------+
//  | type 8 | code 0 |    checksum     |   0
//  +--------+--------+--------+--------+
//  |   identifier    | sequence number |   4
//  +--------+--------+--------+--------+
//  |     send time (millisecond ticks) |   8
//  +--------+--------+--------+--------+
//  |                                   |  12
//  +          zero (8 bytes)           +
//  |                                   |
//  +--------+--------+--------+--------+
//  |      32 bytes 0x45 ('E')          |  20 .. 51
//  +--------+--------+--------+--------+
class TIcmpEchoRequest {
 public:
  static constexpr std::size_t kLength = 52;
  static constexpr std::uint8_t kType = 8;
  static constexpr std::uint8_t kFill = 0x45;

  // The complete request, checksum included.
  TIcmpEchoRequest(std::uint16_t identifier, std::uint16_t sequence, std::uint32_t sendTime);

  std::span<const std::uint8_t, kLength> Bytes() const { return bytes_; }
  std::uint16_t Checksum() const;
  std::uint16_t Identifier() const;
  std::uint16_t Sequence() const;
  std::uint32_t SendTime() const;

 private:
  std::array<std::uint8_t, kLength> bytes_{};
};

// A datagram as the raw socket delivers it: the IPv4 header, then the ICMP
// message at the header's length h. Multi-byte ICMP fields are read least
// significant byte first, as our requests store them.
//
//  IPv4 header                               ICMP message
//  byte 0    version (high) | IHL (low)      h + 0   type
//  byte 8    time to live                    h + 1   code
//  12 .. 15  source address                  h + 2   checksum
//            h = IHL x 4 (20 .. 60)          h + 4   identifier
//                                            h + 6   sequence number
//                                            h + 8   send time (32 bits)
//
// For error messages (types 3, 11) the words at h + 6 and h + 8 are the unused
// word and the start of the quoted header; they are read all the same. The
// view keeps a pointer to the bytes: they must outlive it.
class TIcmpReplyDatagram {
 public:
  static constexpr std::size_t kIcmpHeaderLength = 8;

  // Raises EIdIcmpException "Not enough bytes received" when the datagram is
  // shorter than its IP header length plus 8 bytes. Fields past the end of a
  // shorter-than-usual datagram read as zero; nothing outside bytes is read.
  explicit TIcmpReplyDatagram(std::span<const std::uint8_t> bytes);

  std::size_t Size() const { return bytes_.size(); }
  std::size_t HeaderLength() const { return headerLength_; }
  // The ICMP message: the bytes from the header length on (at least 8).
  std::span<const std::uint8_t> Message() const { return bytes_.subspan(headerLength_); }
  std::uint8_t TimeToLive() const { return ByteAt(8); }
  std::array<std::uint8_t, 4> SourceAddress() const;
  std::uint8_t IcmpType() const { return ByteAt(headerLength_); }
  std::uint16_t SequenceNumber() const;
  std::uint32_t SendTime() const;

 private:
  std::uint8_t ByteAt(std::size_t offset) const { return offset < bytes_.size() ? bytes_[offset] : 0; }

  std::span<const std::uint8_t> bytes_;
  std::size_t headerLength_;
};

// Whether datagram is about the echo request that was sent as request (its
// bytes as they went out):
//  - an echo reply (type 0) carrying the request's identifier and sequence
//    number;
//  - an echo request (type 8) carrying them that is not request itself: when
//    this machine is pinged, the raw socket hands back our own outgoing
//    request (with our time-to-live) before the reply;
//  - any other message that quotes the request (destination unreachable,
//    time exceeded, redirect: the IP header of the datagram that caused it
//    and that datagram's first 8 bytes).
// Everything else (the echo traffic of other programs, errors about other
// datagrams) is not. Pure; any thread.
bool ConcernsRequest(const TIcmpReplyDatagram& datagram, std::span<const std::uint8_t> request);

}  // namespace kestrova
