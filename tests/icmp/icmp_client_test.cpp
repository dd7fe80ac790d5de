// Tests of the ICMP echo client that need no peer: request building, reply
// decoding, and the failure without permission to open raw sockets.
#include "icmp/icmp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "icmp/wire.h"
#include "net/errors.h"
#include "net/global.h"
#include "support/echo_topology.h"

namespace kestrova {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts a datagram into the client's receive buffer and decodes it.
class DecodingClient : public TIdIcmpClient {
 public:
  // Zeroes the whole receive buffer first, so every byte past the datagram reads as zero, then
  // decodes with the datagram's length as the received byte count. The datagram must fit in
  // receiveBuffer_, because std::copy does not check. An empty datagram passes 0, which the
  // timeout test relies on.
  TReplyStatus Decode(const Bytes& datagram) {
    receiveBuffer_.fill(0);
    std::copy(datagram.begin(), datagram.end(), receiveBuffer_.begin());
    TReplyStatus status;
    DecodeReply(static_cast<int>(datagram.size()), status);
    return status;
  }
};

// An IPv4 header of headerWords 32-bit words followed by icmp.
Bytes Datagram(std::uint8_t ttl, std::array<std::uint8_t, 4> source, const Bytes& icmp, int headerWords = 5) {
  // Byte 0 holds version 4 in the high nibble and the header length in words in the low nibble.
  // For example, headerWords 7 gives 0x47, a 28-byte header. The time-to-live goes at offset 8 and
  // the source address at offsets 12 to 15. Total length, protocol and checksum stay zero, so
  // these cases show the decoder accepting a header with those fields zeroed.
  Bytes bytes(static_cast<std::size_t>(headerWords) * 4, 0);
  bytes[0] = static_cast<std::uint8_t>(0x40 | headerWords);
  bytes[8] = ttl;
  std::copy(source.begin(), source.end(), bytes.begin() + 12);
  bytes.insert(bytes.end(), icmp.begin(), icmp.end());
  return bytes;
}

// An ICMP message of the given type whose words at offsets 6 and 8 are
// sequence and sendTime, padded with 'E' or cut to size bytes.
Bytes Icmp(std::uint8_t type, std::uint16_t sequence, std::uint32_t sendTime, std::size_t size = 52) {
  // Allocates at least 12 bytes so the fixed fields can be written even when size is smaller, then
  // cuts to size afterwards. For example, Icmp(0, 5, 0, 8) keeps type, code, checksum, identifier
  // and sequence but drops the send time.
  Bytes bytes(std::max<std::size_t>(size, 12), 0x45);
  bytes[0] = type;
  bytes[1] = 0;
  bytes[2] = bytes[3] = bytes[4] = bytes[5] = 0;
  // The sequence is stored least significant byte first, so 0x1234 becomes 34 12.
  bytes[6] = static_cast<std::uint8_t>(sequence & 0xFF);
  bytes[7] = static_cast<std::uint8_t>(sequence >> 8);
  // The send time takes the four bytes 8 to 11, least significant first.
  for (int i = 0; i < 4; ++i) bytes[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sendTime >> (8 * i));
  bytes.resize(size);
  return bytes;
}

TEST(IcmpClient, StartsWithTheDocumentedSettings) {
  TIdIcmpClient icmp;
  EXPECT_EQ(icmp.Protocol, 1);
  EXPECT_EQ(icmp.ReceiveTimeout, 5000);
  EXPECT_EQ(icmp.Port, 0);
  // No request has been built yet, so the first request will carry sequence 0.
  EXPECT_EQ(icmp.NextSequence(), 0);
  EXPECT_EQ(icmp.RequestLength(), 52);
}

TEST(IcmpClient, BuildsNumberedRequestsThatWrapAfter65536) {
  TIdIcmpClient icmp;
  const std::uint32_t before = MsTicks();
  icmp.BuildEchoRequest();
  const std::uint32_t after = MsTicks();

  ASSERT_EQ(icmp.Request().size(), 52u);
  const Bytes first(icmp.Request().begin(), icmp.Request().end());
  EXPECT_EQ(first[0], 8);
  EXPECT_EQ(first[6] | (first[7] << 8), 0) << "the first request carries sequence number 0";
  // The identifier is the low 16 bits of ProcessTag, stored least significant byte first.
  EXPECT_EQ(first[4] | (first[5] << 8), static_cast<int>(ProcessTag() & 0xFFFF));
  const std::uint32_t sendTime =
      first[8] | (first[9] << 8) | (first[10] << 16) | (static_cast<std::uint32_t>(first[11]) << 24);
  // The unsigned differences keep this true across a wrap of the 32-bit tick count. It holds
  // exactly when sendTime lies between before and after, modulo 2^32.
  EXPECT_LE(sendTime - before, after - before);
  // A message that holds its own checksum sums to zero.
  EXPECT_EQ(InternetChecksum(icmp.Request()), 0);
  EXPECT_EQ(icmp.NextSequence(), 1);

  // With the first request, these make 65536 requests, and the 16-bit counter is back at 0.
  for (int i = 1; i < 65536; ++i) icmp.BuildEchoRequest();
  EXPECT_EQ(icmp.NextSequence(), 0);
  icmp.BuildEchoRequest();
  EXPECT_EQ(icmp.Request()[6] | (icmp.Request()[7] << 8), 0) << "after 65536 requests the numbers repeat";
}

TEST(IcmpClient, DecodesEveryAcceptedKindOfDatagram) {
  // A send time five seconds back gives a round trip of at least 5000 ms. The 65000 upper bound
  // leaves wide room for slow runs.
  const std::uint32_t sentFiveSecondsAgo = MsTicks() - 5000;
  struct Case {
    const char* name;
    Bytes datagram;
    TReplyOutcome outcome;
    const char* source;
    std::uint8_t type;
    std::uint16_t sequence;
    std::uint8_t ttl;
    bool roundTripFromSendTime;
  };
  // Echo requests count as echoes as well. Types 3 and 11 get their own outcomes, and their round
  // trip is not checked. The last case is the shortest datagram accepted: a 20-byte header plus 8
  // bytes, with no send time.
  const Case cases[] = {
      {"echo reply", Datagram(64, {127, 0, 0, 1}, Icmp(0, 7, sentFiveSecondsAgo)), TReplyOutcome::roEcho, "127.0.0.1",
       0, 7, 64, true},
      {"an echo request (one that is not our own)", Datagram(128, {127, 0, 0, 1}, Icmp(8, 9, sentFiveSecondsAgo)),
       TReplyOutcome::roEcho, "127.0.0.1", 8, 9, 128, true},
      {"echo reply behind a header with options", Datagram(55, {10, 1, 2, 3}, Icmp(0, 0x1234, sentFiveSecondsAgo), 7),
       TReplyOutcome::roEcho, "10.1.2.3", 0, 0x1234, 55, true},
      {"destination unreachable", Datagram(64, {192, 0, 2, 1}, Icmp(3, 0, 0x00540045, 36)),
       TReplyOutcome::roUnreachable, "192.0.2.1", 3, 0, 64, false},
      {"time to live expired", Datagram(63, {192, 0, 2, 2}, Icmp(11, 0, 0x00540045, 36)), TReplyOutcome::roTTLExpired,
       "192.0.2.2", 11, 0, 63, false},
      {"exactly header plus eight bytes", Datagram(1, {1, 2, 3, 4}, Icmp(0, 5, 0, 8)), TReplyOutcome::roEcho, "1.2.3.4",
       0, 5, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodingClient icmp;
    std::optional<TReplyStatus> fired;
    icmp.OnReply = [&](void* sender, const TReplyStatus& status) {
      EXPECT_EQ(sender, &icmp);
      fired = status;
    };
    const TReplyStatus status = icmp.Decode(c.datagram);
    EXPECT_EQ(status.Outcome, c.outcome);
    // ByteCount counts the whole datagram, IP header included.
    EXPECT_EQ(status.ByteCount, static_cast<std::int32_t>(c.datagram.size()));
    EXPECT_EQ(status.SourceAddress, c.source);
    EXPECT_EQ(status.IcmpType, c.type);
    EXPECT_EQ(status.SequenceNumber, c.sequence);
    EXPECT_EQ(status.ReplyTTL, c.ttl);
    if (c.roundTripFromSendTime) {
      EXPECT_GE(status.RoundTripMs, 5000u);
      EXPECT_LT(status.RoundTripMs, 65000u);
    }
    ASSERT_TRUE(fired.has_value());
    // OnReply gets the same status that decoding returns, with the client itself as sender.
    EXPECT_EQ(*fired, status);
  }
}

TEST(IcmpClient, RejectsOtherTypesAndShortDatagramsWithoutFiringOnReply) {
  struct Case {
    const char* name;
    Bytes datagram;
    const char* message;
  };
  // Types other than 0, 3, 8 and 11 raise the non-echo error. Anything shorter than header length
  // plus 8 raises the length error.
  const Case cases[] = {
      {"redirect", Datagram(64, {192, 0, 2, 2}, Icmp(5, 0, 0, 36)), "Non-echo type response received"},
      {"timestamp request", Datagram(64, {127, 0, 0, 1}, Icmp(13, 0, 0, 20)), "Non-echo type response received"},
      {"header only", Datagram(64, {127, 0, 0, 1}, {}), "Not enough bytes received"},
      {"header plus seven bytes", Datagram(64, {127, 0, 0, 1}, Icmp(0, 0, 0, 7)), "Not enough bytes received"},
      {"header length beyond the datagram",
       [] {
         Bytes bytes = Datagram(64, {127, 0, 0, 1}, Icmp(0, 0, 0, 20));
         // The low nibble counts 32-bit words: 0xF is 15 words, so 60 bytes.
         bytes[0] = 0x4F;  // 60-byte header in a 40-byte datagram
         return bytes;
       }(),
       "Not enough bytes received"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodingClient icmp;
    bool fired = false;
    icmp.OnReply = [&](void*, const TReplyStatus&) { fired = true; };
    try {
      icmp.Decode(c.datagram);
      ADD_FAILURE() << "accepted";
    } catch (const EIdIcmpException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // Both errors are raised before OnReply would fire.
    EXPECT_FALSE(fired);
  }
}

TEST(IcmpClient, NothingReceivedIsATimeoutWithTheNextSequenceNumber) {
  DecodingClient icmp;
  icmp.BuildEchoRequest();
  icmp.BuildEchoRequest();
  std::optional<TReplyStatus> fired;
  icmp.OnReply = [&](void*, const TReplyStatus& status) { fired = status; };
  // Two requests were built, with sequences 0 and 1. An empty receive is a timeout that reports
  // the next number, 2, rather than the last one sent.
  const TReplyStatus status = icmp.Decode({});
  EXPECT_EQ(status.Outcome, TReplyOutcome::roTimedOut);
  EXPECT_EQ(status.ByteCount, 0);
  EXPECT_EQ(status.SourceAddress, "0.0.0.0");
  EXPECT_EQ(status.IcmpType, 0);
  EXPECT_EQ(status.SequenceNumber, 2);
  EXPECT_EQ(status.RoundTripMs, 0u);
  EXPECT_EQ(status.ReplyTTL, 0);
  ASSERT_TRUE(fired.has_value());
  EXPECT_EQ(*fired, status);
}

TEST(IcmpClient, WithoutPermissionForRawSocketsSendEchoFailsWithCannotAllocateSocket) {
  // The guard drops CAP_NET_RAW until the unique_ptr is destroyed at the end of the test. If the
  // capabilities cannot be changed here, the test is skipped.
  std::unique_ptr<testsupport::WithoutRawSocketPermission> withoutPermission;
  try {
    withoutPermission = std::make_unique<testsupport::WithoutRawSocketPermission>();
  } catch (const std::exception& e) {
    GTEST_SKIP() << "cannot change capabilities here: " << e.what();
  }
  TIdIcmpClient icmp;
  icmp.Host = "127.0.0.1";
  bool fired = false;
  icmp.OnReply = [&](void*, const TReplyStatus&) { fired = true; };
  for (int attempt = 1; attempt <= 2; ++attempt) {
    try {
      icmp.SendEcho();
      ADD_FAILURE() << "an echo went out without permission";
    } catch (const EIdInvalidSocket& e) {
      EXPECT_STREQ(e.what(), "Cannot allocate socket.");
    }
    // Each failed send still uses up a sequence number, so after attempts 1 and 2 the next numbers
    // are 1 and 2.
    EXPECT_EQ(icmp.NextSequence(), attempt);
  }
  EXPECT_FALSE(fired);
  // Failed sends leave LastReply default-constructed.
  EXPECT_EQ(icmp.LastReply(), TReplyStatus{});
}

}  // namespace
}  // namespace kestrova
