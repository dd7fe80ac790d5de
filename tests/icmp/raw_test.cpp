// Tests of the raw socket component, on raw sockets in a namespace of the test's own.
#include "icmp/raw.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "icmp/wire.h"
#include "net/errors.h"
#include "netns_harness.h"
#include "support/echo_topology.h"

namespace kestrova {
namespace {

using testpeers::NamespaceEntry;
using testpeers::NetworkNamespace;

int SocketOption(TIdStackSocketHandle socket, int level, int option) {
  // Starts at -1, so a failing getsockopt, which the EXPECT also flags, returns -1.
  int value = -1;
  socklen_t size = sizeof value;
  EXPECT_EQ(::getsockopt(socket, level, option, &value, &size), 0);
  return value;
}

TEST(RawBase, StartsWithTheDocumentedSettings) {
  TIdRawClient raw;
  EXPECT_EQ(raw.BufferSize(), 8192);
  // 255 is IPPROTO_RAW, the protocol in use until a test sets another.
  EXPECT_EQ(raw.Protocol, 255);
  EXPECT_EQ(raw.Port, 0);
  EXPECT_EQ(raw.ReceiveTimeout, 0);
  EXPECT_EQ(raw.SendTTL, 128);
  raw.SetBufferSize(100);
  EXPECT_EQ(raw.BufferSize(), 100);
}

TEST(RawBase, ReceivePacketWithoutBufferOrLengthReturnsZeroWithoutOpeningASocket) {
  // Without the permission any socket use would raise: returning 0 shows none was tried.
  std::unique_ptr<testsupport::WithoutRawSocketPermission> withoutPermission;
  try {
    withoutPermission = std::make_unique<testsupport::WithoutRawSocketPermission>();
  } catch (const std::exception& e) {
    GTEST_SKIP() << "cannot change capabilities here: " << e.what();
  }
  TIdRawClient raw;
  raw.Protocol = Id_IPPROTO_ICMP;
  std::uint8_t buffer[16];
  // A null buffer, a zero length and a negative length each return 0 before any socket is needed.
  EXPECT_EQ(raw.ReceivePacket(nullptr, 16, 0), 0);
  EXPECT_EQ(raw.ReceivePacket(buffer, 0, 0), 0);
  EXPECT_EQ(raw.ReceivePacket(buffer, -5, 0), 0);
  // With a usable buffer, the call tries to open the socket, and the missing permission raises
  // EIdInvalidSocket.
  EXPECT_THROW(raw.ReceivePacket(buffer, 16, 0), EIdInvalidSocket);
}

class RawSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string unavailable = testpeers::NamespaceUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    // Each test gets its own namespace, and the thread enters it, so sockets opened during the
    // test live there.
    ns_ = std::make_unique<NetworkNamespace>("raw");
    entry_ = std::make_unique<NamespaceEntry>(*ns_);
  }
  void TearDown() override {
    // Leaves the namespace before destroying it, the reverse of the order in SetUp.
    entry_.reset();
    ns_.reset();
  }

  std::unique_ptr<NetworkNamespace> ns_;
  std::unique_ptr<NamespaceEntry> entry_;
};

TEST_F(RawSocketTest, TheTimeToLiveIsAppliedOnEveryAccess) {
  TIdRawClient raw;
  raw.Protocol = Id_IPPROTO_ICMP;
  // The first SocketHandle access opens the socket. Later accesses return the same one while it
  // stays allocated.
  const TIdStackSocketHandle socket = raw.SocketHandle().SocketValue();
  EXPECT_EQ(SocketOption(socket, IPPROTO_IP, IP_TTL), 128);

  const int changedBehindItsBack = 5;
  // Changes the time-to-live directly, bypassing the client. The next access must apply SendTTL
  // again, which shows it is set on every access and not only at open.
  ASSERT_EQ(::setsockopt(socket, IPPROTO_IP, IP_TTL, &changedBehindItsBack, sizeof changedBehindItsBack), 0);
  raw.SendTTL = 77;
  EXPECT_EQ(raw.SocketHandle().SocketValue(), socket) << "an open socket is reused";
  EXPECT_EQ(SocketOption(socket, IPPROTO_IP, IP_TTL), 77);
}

TEST_F(RawSocketTest, AProtocolChangeTakesEffectWhenTheSocketIsOpenedAgain) {
  TIdRawClient raw;
  raw.Protocol = Id_IPPROTO_ICMP;
  const TIdStackSocketHandle first = raw.SocketHandle().SocketValue();
  EXPECT_EQ(SocketOption(first, SOL_SOCKET, SO_PROTOCOL), IPPROTO_ICMP);
  raw.Protocol = Id_IPPROTO_UDP;
  // Changing Protocol does not reopen an open socket.
  EXPECT_EQ(SocketOption(raw.SocketHandle().SocketValue(), SOL_SOCKET, SO_PROTOCOL), IPPROTO_ICMP);
  raw.SocketHandle().Release(false);
  // After Release, the next access opens a new socket with the current protocol.
  EXPECT_EQ(SocketOption(raw.SocketHandle().SocketValue(), SOL_SOCKET, SO_PROTOCOL), IPPROTO_UDP);
}

TEST_F(RawSocketTest, SendsADatagramAndReceivesItWithItsIpHeader) {
  TIdRawClient raw;
  raw.Protocol = Id_IPPROTO_ICMP;
  // Identifier 0x4B53, sequence 3, send time 0.
  const TIcmpEchoRequest request(0x4B53, 3, 0);
  raw.SendPacket("LocalHost", 0, request.Bytes().data(), static_cast<int>(request.Bytes().size()));

  // On the loopback interface the raw socket sees the request itself first.
  std::vector<std::uint8_t> buffer(1024);
  const int received = raw.ReceivePacket(buffer.data(), static_cast<int>(buffer.size()), 2000);
  // A 20-byte IP header plus the 52-byte request.
  ASSERT_EQ(received, 20 + 52);
  const TIcmpReplyDatagram datagram(std::span<const std::uint8_t>(buffer).first(static_cast<std::size_t>(received)));
  EXPECT_EQ(datagram.IcmpType(), 8);
  // This is our own request, so it still carries the default SendTTL of 128.
  EXPECT_EQ(datagram.TimeToLive(), 128);
  EXPECT_EQ(datagram.SourceAddress(), (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
  EXPECT_EQ(datagram.SequenceNumber(), 3);

  // A receive shorter than the datagram takes its start.
  raw.SendPacket("127.0.0.1", 0, request.Bytes().data(), static_cast<int>(request.Bytes().size()));
  std::uint8_t head[10];
  EXPECT_GT(raw.ReceivePacket(head, sizeof head, 2000), 0);
  // 0x45 is IPv4 with a 5-word header, the first byte of the IP header.
  EXPECT_EQ(head[0], 0x45);
}

TEST_F(RawSocketTest, ANegativeTimeoutWaitsReceiveTimeout) {
  TIdRawClient raw;
  raw.Protocol = Id_IPPROTO_ICMP;
  raw.ReceiveTimeout = 300;
  std::uint8_t buffer[128];
  for (const int timeout : {-1, -2}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(raw.ReceivePacket(buffer, sizeof buffer, timeout), 0) << timeout;
    // A negative timeout waits ReceiveTimeout, 300 ms. The 290 ms bound allows 10 ms of timer
    // slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290)) << timeout;
  }
  // With timeout 0 and nothing queued, the call also returns 0.
  EXPECT_EQ(raw.ReceivePacket(buffer, sizeof buffer, 0), 0);
}

TEST_F(RawSocketTest, ADatagramTooLongForTheSocketIsRefused) {
  TIdRawClient raw;
  raw.Protocol = Id_IPPROTO_ICMP;
  // 70000 bytes exceed what one IPv4 datagram can carry, since its total length is a 16-bit field.
  const std::vector<std::uint8_t> huge(70000, 0);
  try {
    raw.SendPacket("127.0.0.1", 0, huge.data(), static_cast<int>(huge.size()));
    ADD_FAILURE() << "sent";
  } catch (const EIdPackageSizeTooBig& e) {
    EXPECT_STREQ(e.what(), "Package Size Too Big.");
  }
  EXPECT_TRUE(raw.SocketHandle().Allocated()) << "the socket stays open after a failure";
}

}  // namespace
}  // namespace kestrova
