// Tests of the ICMP wire formats: checksum, echo request layout, datagram field access.
#include "icmp/wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/errors.h"

namespace kestrova {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The wire bytes of a checksum value as the request stores it.
Bytes WireBytes(std::uint16_t checksum) {
  return {static_cast<std::uint8_t>(checksum & 0xFF), static_cast<std::uint8_t>(checksum >> 8)};
}

// RFC 1071, section 3: the bytes 00 01 f2 03 f4 f5 f6 f7 sum to ddf2 in
// normal order and to f2dd in swapped order; the checksum is 220d.
TEST(InternetChecksum, MatchesTheWorkedExampleOfRfc1071) {
  const Bytes data = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  EXPECT_EQ(InternetSum(data), 0xf2dd);  // words read least significant byte first: the swapped order
  EXPECT_EQ(WireBytes(InternetChecksum(data)), (Bytes{0x22, 0x0d}));
}

TEST(InternetChecksum, PadsAnOddLastByteWithZero) {
  const Bytes data = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6};
  EXPECT_EQ(WireBytes(InternetChecksum(data)), (Bytes{0x23, 0x04}));
}

TEST(InternetChecksum, DataHoldingItsChecksumVerifiesToZero) {
  Bytes data = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  const Bytes checksum = WireBytes(InternetChecksum(data));
  data.insert(data.end(), checksum.begin(), checksum.end());
  EXPECT_EQ(InternetChecksum(data), 0);
}

TEST(InternetChecksum, FoldsCarriesOfLongInputs) {
  // 70000 words of ffff overflow 32 bits of plain addition; the folded sum stays ffff.
  const Bytes data(140000, 0xff);
  EXPECT_EQ(InternetSum(data), 0xffff);
  EXPECT_EQ(InternetChecksum(data), 0);
}

TEST(IcmpEchoRequest, LaysOutTheFiftyTwoBytes) {
  const TIcmpEchoRequest request(0x1234, 0x0102, 0xA1B2C3D4);
  Bytes expected = {0x08, 0x00, 0xe6, 0x32, 0x34, 0x12, 0x02, 0x01, 0xD4, 0xC3, 0xB2, 0xA1};
  expected.resize(20, 0x00);
  expected.resize(52, 0x45);
  EXPECT_EQ(Bytes(request.Bytes().begin(), request.Bytes().end()), expected);
  EXPECT_EQ(request.Identifier(), 0x1234);
  EXPECT_EQ(request.Sequence(), 0x0102);
  EXPECT_EQ(request.SendTime(), 0xA1B2C3D4u);
  EXPECT_EQ(InternetChecksum(request.Bytes()), 0);
}

TEST(IcmpEchoRequest, ChecksumVerifiesForEverySequenceNumber) {
  for (std::uint32_t sequence = 0; sequence <= 0xFFFF; sequence += 251) {
    const TIcmpEchoRequest request(0xBEEF, static_cast<std::uint16_t>(sequence), sequence * 7919u);
    ASSERT_EQ(InternetChecksum(request.Bytes()), 0) << "sequence " << sequence;
  }
}

// A datagram of exactly size bytes whose first byte gives the header length.
Bytes Datagram(std::uint8_t versionAndLength, std::size_t size) {
  Bytes bytes(size, 0);
  if (size > 0) bytes[0] = versionAndLength;
  return bytes;
}

TEST(IcmpReplyDatagram, RejectsDatagramsShorterThanTheirHeaderPlusEight) {
  struct Case {
    const char* name;
    std::uint8_t versionAndLength;
    std::size_t size;
  };
  const Case cases[] = {
      {"empty", 0x45, 0},
      {"one byte", 0x45, 1},
      {"header only", 0x45, 20},
      {"header plus seven", 0x45, 27},
      {"options: 24-byte header plus seven", 0x46, 31},
      {"header length 60 in a 40-byte datagram", 0x4F, 40},
      {"header length 60 plus seven", 0x4F, 67},
  };
  for (const Case& c : cases) {
    const Bytes bytes = Datagram(c.versionAndLength, c.size);
    try {
      TIcmpReplyDatagram datagram(bytes);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const EIdIcmpException& e) {
      EXPECT_STREQ(e.what(), "Not enough bytes received") << c.name;
    }
  }
}

TEST(IcmpReplyDatagram, ReadsFieldsAtTheHeaderLength) {
  // 24-byte header (one option word), then an echo reply.
  Bytes bytes = Datagram(0x46, 24 + 12);
  bytes[8] = 61;  // time to live
  bytes[12] = 10, bytes[13] = 1, bytes[14] = 2, bytes[15] = 3;
  bytes[24] = 0;                       // type
  bytes[30] = 0x07, bytes[31] = 0x01;  // sequence 0x0107
  bytes[32] = 0x10, bytes[33] = 0x20, bytes[34] = 0x30, bytes[35] = 0x40;
  const TIcmpReplyDatagram datagram(bytes);
  EXPECT_EQ(datagram.HeaderLength(), 24u);
  EXPECT_EQ(datagram.TimeToLive(), 61);
  EXPECT_EQ(datagram.SourceAddress(), (std::array<std::uint8_t, 4>{10, 1, 2, 3}));
  EXPECT_EQ(datagram.IcmpType(), 0);
  EXPECT_EQ(datagram.SequenceNumber(), 0x0107);
  EXPECT_EQ(datagram.SendTime(), 0x40302010u);
}

TEST(IcmpReplyDatagram, FieldsBeyondAShortDatagramReadAsZeroWithoutReadingPastIt) {
  // Exactly header plus 8 bytes plus two: the send time has only its low half.
  Bytes bytes = Datagram(0x45, 30);
  bytes[28] = 0x34, bytes[29] = 0x12;
  const TIcmpReplyDatagram shortReply(bytes);
  EXPECT_EQ(shortReply.SendTime(), 0x1234u);

  // A header length below 20 leaves the address bytes outside the datagram.
  const Bytes tiny = Datagram(0x41, 12);
  const TIcmpReplyDatagram tinyReply(tiny);
  EXPECT_EQ(tinyReply.HeaderLength(), 4u);
  EXPECT_EQ(tinyReply.SourceAddress(), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

// An IPv4 header (headerWords 32-bit words, protocol ICMP unless given)
// followed by payload.
Bytes IpDatagram(const Bytes& payload, std::uint8_t protocol = 1, int headerWords = 5) {
  Bytes bytes(static_cast<std::size_t>(headerWords) * 4, 0);
  bytes[0] = static_cast<std::uint8_t>(0x40 | headerWords);
  bytes[8] = 64;
  bytes[9] = protocol;
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// An ICMP error message of type (code 0, unused word 0) quoting datagram,
// cut to its IP header plus the 8 bytes every error carries at least.
Bytes ErrorQuoting(std::uint8_t type, const Bytes& datagram, std::size_t keep = 0) {
  Bytes message = {type, 0, 0, 0, 0, 0, 0, 0};
  const std::size_t headerLength = static_cast<std::size_t>(datagram[0] & 0x0F) * 4;
  const std::size_t quoted = keep != 0 ? keep : headerLength + 8;
  message.insert(message.end(), datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(quoted));
  return message;
}

Bytes Of(const TIcmpEchoRequest& request) { return Bytes(request.Bytes().begin(), request.Bytes().end()); }

// The same message as an echo reply from the host pinged: type 0, checksum
// recomputed.
Bytes AsReply(Bytes message) {
  message[0] = 0;
  message[2] = message[3] = 0;
  const std::uint16_t checksum = InternetChecksum(message);
  message[2] = static_cast<std::uint8_t>(checksum & 0xFF);
  message[3] = static_cast<std::uint8_t>(checksum >> 8);
  return message;
}

TEST(ConcernsRequest, TellsTheAnswerToOurRequestFromOtherTraffic) {
  const TIcmpEchoRequest ours(0x1234, 7, 1000);
  const TIcmpEchoRequest earlier(0x1234, 6, 990);
  const TIcmpEchoRequest otherProgram(0x4321, 7, 1000);
  Bytes sameNumbersOtherContent = Of(ours);
  sameNumbersOtherContent[51] = 0x46;
  Bytes udp(8, 0);
  struct Case {
    const char* name;
    Bytes datagram;
    bool concerns;
  };
  const Case cases[] = {
      {"the reply to our request", IpDatagram(AsReply(Of(ours))), true},
      {"the reply behind a header with options", IpDatagram(AsReply(Of(ours)), 1, 6), true},
      {"a late reply to our previous request", IpDatagram(AsReply(Of(earlier))), false},
      {"the reply to another program's request", IpDatagram(AsReply(Of(otherProgram))), false},
      {"our own request handed back by the raw socket", IpDatagram(Of(ours)), false},
      {"another program's request", IpDatagram(Of(otherProgram)), false},
      {"an echo request with our numbers that is not ours", IpDatagram(sameNumbersOtherContent), true},
      {"unreachable, quoting our request", IpDatagram(ErrorQuoting(3, IpDatagram(Of(ours)))), true},
      {"time exceeded, quoting our request behind options", IpDatagram(ErrorQuoting(11, IpDatagram(Of(ours), 1, 6))),
       true},
      {"redirect, quoting our request", IpDatagram(ErrorQuoting(5, IpDatagram(Of(ours)))), true},
      {"unreachable, quoting another program's request", IpDatagram(ErrorQuoting(3, IpDatagram(Of(otherProgram)))),
       false},
      {"unreachable, quoting a reply to our request", IpDatagram(ErrorQuoting(3, IpDatagram(AsReply(Of(ours))))),
       false},
      {"unreachable, quoting a UDP datagram", IpDatagram(ErrorQuoting(3, IpDatagram(udp, 17))), false},
      {"unreachable, its quote cut inside the quoted header", IpDatagram(ErrorQuoting(3, IpDatagram(Of(ours)), 16)),
       false},
      {"unreachable, its quote cut before the numbers", IpDatagram(ErrorQuoting(3, IpDatagram(Of(ours)), 25)), false},
      {"a timestamp request", IpDatagram(Bytes{13, 0, 0, 0, 0x34, 0x12, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       false},
  };
  for (const Case& c : cases) {
    const TIcmpReplyDatagram datagram(c.datagram);
    EXPECT_EQ(ConcernsRequest(datagram, ours.Bytes()), c.concerns) << c.name;
  }
}

}  // namespace
}  // namespace kestrova
