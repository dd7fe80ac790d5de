// ICMP echo wire formats: checksum, echo request layout, received datagram fields.
#include "icmp/wire.h"

#include <algorithm>

#include "net/errors.h"

namespace kestrova {

namespace {

void PutLittle16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLittle32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint16_t Little16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

constexpr std::uint8_t kTypeEchoReply = 0;
constexpr std::uint8_t kProtocolIcmp = 1;
constexpr std::size_t kMinimumIpHeaderLength = 20;

// The identifier and sequence number: bytes 4 to 7 of an echo message, taken
// as they are on the wire (a reply carries them back unchanged).
bool SameEchoNumbers(std::span<const std::uint8_t> message, std::span<const std::uint8_t> request) {
  return message.size() >= 8 && request.size() >= 8 &&
         std::equal(message.begin() + 4, message.begin() + 8, request.begin() + 4);
}

// The first 8 bytes of the ICMP message that an error message quotes (after
// its own 8 bytes: the IP header of the datagram that caused it, then that
// datagram's start); empty when it quotes no ICMP datagram.
std::span<const std::uint8_t> QuotedIcmp(std::span<const std::uint8_t> message) {
  if (message.size() < 8 + kMinimumIpHeaderLength) return {};
  const std::span<const std::uint8_t> quoted = message.subspan(8);
  const std::size_t headerLength = static_cast<std::size_t>(quoted[0] & 0x0F) * 4;
  if ((quoted[0] >> 4) != 4 || headerLength < kMinimumIpHeaderLength || quoted[9] != kProtocolIcmp ||
      quoted.size() < headerLength + 8)
    return {};
  return quoted.subspan(headerLength, 8);
}

}  // namespace

std::uint16_t InternetSum(std::span<const std::uint8_t> data) {
  // 64 bits so that no input length can overflow before the fold.
  std::uint64_t sum = 0;
  std::size_t i = 0;
  for (; i + 1 < data.size(); i += 2) sum += Little16(&data[i]);
  if (i < data.size()) sum += data[i];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(sum);
}

std::uint16_t InternetChecksum(std::span<const std::uint8_t> data) {
  return static_cast<std::uint16_t>(~InternetSum(data));
}

TIcmpEchoRequest::TIcmpEchoRequest(std::uint16_t identifier, std::uint16_t sequence, std::uint32_t sendTime) {
  bytes_[0] = kType;
  bytes_[1] = 0;
  PutLittle16(&bytes_[4], identifier);
  PutLittle16(&bytes_[6], sequence);
  PutLittle32(&bytes_[8], sendTime);
  std::fill(bytes_.begin() + 20, bytes_.end(), kFill);
  PutLittle16(&bytes_[2], InternetChecksum(bytes_));
}

std::uint16_t TIcmpEchoRequest::Checksum() const { return Little16(&bytes_[2]); }
std::uint16_t TIcmpEchoRequest::Identifier() const { return Little16(&bytes_[4]); }
std::uint16_t TIcmpEchoRequest::Sequence() const { return Little16(&bytes_[6]); }

std::uint32_t TIcmpEchoRequest::SendTime() const {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes_[8 + i];
  return value;
}

TIcmpReplyDatagram::TIcmpReplyDatagram(std::span<const std::uint8_t> bytes)
    : bytes_(bytes), headerLength_(bytes.empty() ? 0 : static_cast<std::size_t>(bytes[0] & 0x0F) * 4) {
  if (bytes_.size() < headerLength_ + kIcmpHeaderLength) throw EIdIcmpException("Not enough bytes received");
}

std::array<std::uint8_t, 4> TIcmpReplyDatagram::SourceAddress() const {
  return {ByteAt(12), ByteAt(13), ByteAt(14), ByteAt(15)};
}

std::uint16_t TIcmpReplyDatagram::SequenceNumber() const {
  const std::size_t at = headerLength_ + 6;
  return static_cast<std::uint16_t>(ByteAt(at) | (ByteAt(at + 1) << 8));
}

std::uint32_t TIcmpReplyDatagram::SendTime() const {
  const std::size_t at = headerLength_ + 8;
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | ByteAt(at + static_cast<std::size_t>(i));
  return value;
}

bool ConcernsRequest(const TIcmpReplyDatagram& datagram, std::span<const std::uint8_t> request) {
  const std::span<const std::uint8_t> message = datagram.Message();
  switch (message[0]) {
    case kTypeEchoReply:
      return SameEchoNumbers(message, request);
    case TIcmpEchoRequest::kType:
      return SameEchoNumbers(message, request) && !std::ranges::equal(message, request);
    default: {
      const std::span<const std::uint8_t> quoted = QuotedIcmp(message);
      return !quoted.empty() && quoted[0] == TIcmpEchoRequest::kType && SameEchoNumbers(quoted, request);
    }
  }
}

}  // namespace kestrova
