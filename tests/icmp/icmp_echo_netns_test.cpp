// Echoes against real peers inside namespaces of the test's own: the kernel's
// echo responder on 127.0.0.1 (checked on the wire with tshark and beside a
// running iputils ping), a silent host, a missing neighbour, an expiring
// time-to-live, a redirect and a name that does not resolve.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "icmp/icmp_client.h"
#include "net/errors.h"
#include "net/global.h"
#include "netns_harness.h"
#include "support/echo_topology.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testpeers::ChildProcess;
using testpeers::NamespaceEntry;

// Uses std::getline, so a trailing separator produces no empty last part and empty text produces
// no parts. This keeps the newline that ends tshark's output from becoming a line without six
// fields.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

class IcmpEchoTest : public ::testing::Test {
 protected:
  // Builds a fresh topology for each test. When namespaces cannot be created, the reason is
  // reported and the test skipped.
  void SetUp() override {
    const std::string unavailable = testpeers::NamespaceUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    topology_ = std::make_unique<testsupport::EchoTopology>();
  }

  // Sends count echoes to host from the local namespace and returns what
  // OnReply reported.
  std::vector<TReplyStatus> Echo(TIdIcmpClient& icmp, const std::string& host, int count = 1) {
    std::vector<TReplyStatus> replies;
    icmp.OnReply = [&replies](void*, const TReplyStatus& status) { replies.push_back(status); };
    icmp.Host = host;
    // The sends happen while this entry is alive, inside the local namespace. The entry is left
    // when Echo returns.
    NamespaceEntry inside(topology_->Local());
    // Timeouts also reach OnReply, so replies gets one entry for each echo that does not raise.
    for (int i = 0; i < count; ++i) icmp.SendEcho();
    return replies;
  }

  std::unique_ptr<testsupport::EchoTopology> topology_;
};

// The time-to-live that iputils ping reports in its reply lines ("ttl=64"),
// or -1 when line is none.
int PingTtl(const std::string& line) {
  const std::size_t at = line.find(" ttl=");
  if (line.find(" bytes from ") == std::string::npos || at == std::string::npos) return -1;
  return std::atoi(line.c_str() + at + 5);
}

TEST_F(IcmpEchoTest, TenEchoesToTheLoopbackResponderAreAnsweredByItsReplies) {
  // The process id in the file name keeps concurrent runs apart. The file is removed before the
  // capture and after reading.
  const fs::path capture = fs::temp_directory_path() / ("kestrova-icmp-" + std::to_string(::getpid()) + ".pcapng");
  fs::remove(capture);
  // Stops after 20 packets, the ten requests plus the ten kernel replies counted below. timeout 60
  // bounds the run if fewer arrive.
  ChildProcess tshark({"ip", "netns", "exec", topology_->Local().Name(), "timeout", "60", "tshark", "-i", "lo", "-f",
                       "icmp", "-c", "20", "-w", capture.string()});
  bool capturing = false;
  tshark.WaitForLine([](const std::string& line) { return line.find("Capture started") != std::string::npos; },
                     milliseconds(20000), &capturing);
  ASSERT_TRUE(capturing) << "tshark did not start:\n" << tshark.TranscriptText();
  // Gives tshark a moment after it reports the start, before the first request goes out.
  std::this_thread::sleep_for(milliseconds(300));

  TIdIcmpClient icmp;
  // One second per echo at most, which is also the bound that the round trip checks below use.
  icmp.ReceiveTimeout = 1000;
  const std::vector<TReplyStatus> replies = Echo(icmp, "127.0.0.1", 10);
  // tshark exits after its twentieth packet, so the capture file is complete before it is read.
  ASSERT_EQ(tshark.Wait(milliseconds(20000)), 0) << tshark.TranscriptText();

  // What we saw: on the loopback interface the raw socket first hands back
  // our own request (type 8, our time-to-live 128); each echo must wait for
  // the kernel's reply to it instead.
  ASSERT_EQ(replies.size(), 10u);
  std::printf("[ kestrova ] ");
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const TReplyStatus& r = replies[i];
    EXPECT_EQ(r.Outcome, TReplyOutcome::roEcho) << i;
    EXPECT_EQ(r.IcmpType, 0) << i << ": not the reply";
    // 72 is a 20-byte IP header plus the 52-byte message.
    EXPECT_EQ(r.ByteCount, 72) << i;
    EXPECT_EQ(r.SourceAddress, "127.0.0.1") << i;
    EXPECT_EQ(r.SequenceNumber, i) << i;
    // Only checks that the responder's time-to-live is the same for every reply. The value is
    // compared with iputils ping further down.
    EXPECT_EQ(r.ReplyTTL, replies[0].ReplyTTL) << i;
    EXPECT_LT(r.RoundTripMs, 1000u) << i;
    std::printf("type=%d ttl=%d time=%u ms; ", r.IcmpType, r.ReplyTTL, r.RoundTripMs);
  }
  std::printf("\n");
  EXPECT_EQ(icmp.LastReply(), replies.back());

  // What left: ten requests whose checksum tshark finds good, and the
  // kernel's ten replies.
  const testpeers::CommandResult fields =
      testpeers::RunCommand("tshark -r " + capture.string() +
                            " -T fields -E separator=, -E aggregator=+ -e icmp.type -e icmp.checksum.status -e ip.ttl "
                            "-e ip.len -e icmp.ident_le"
                            " -e icmp.seq_le 2>/dev/null");
  fs::remove(capture);
  ASSERT_TRUE(fields.Succeeded()) << fields.output;
  // Fields per line: type, checksum status, time-to-live, IP length, identifier, sequence. The +
  // aggregator keeps a line at six fields when a field occurs more than once.
  int requests = 0;
  int kernelReplies = 0;
  for (const std::string& line : Split(fields.output, '\n')) {
    const std::vector<std::string> f = Split(line, ',');
    ASSERT_EQ(f.size(), 6u) << line;
    EXPECT_EQ(f[1], "1") << "checksum not good: " << line;
    if (f[0] == "8") {
      // Our requests leave with SendTTL 128 and 72 bytes, carry the identifier from ProcessTag,
      // and number 0 to 9 in order.
      EXPECT_EQ(f[2], "128") << line;
      EXPECT_EQ(f[3], "72") << line;
      EXPECT_EQ(f[4], std::to_string(ProcessTag() & 0xFFFF)) << line;
      EXPECT_EQ(f[5], std::to_string(requests)) << line;
      ++requests;
    } else if (f[0] == "0") {
      ++kernelReplies;
    }
  }
  EXPECT_EQ(requests, 10) << fields.output;
  EXPECT_EQ(kernelReplies, 10) << fields.output;

  // iputils ping to the same address, running meanwhile: it reports the same
  // time-to-live, and its echo traffic, which our raw socket receives as
  // well, is passed over.
  ChildProcess ping(
      {"ip", "netns", "exec", topology_->Local().Name(), "ping", "-n", "-c", "150", "-i", "0.01", "127.0.0.1"});
  bool answered = false;
  const std::string first =
      ping.WaitForLine([](const std::string& line) { return PingTtl(line) >= 0; }, milliseconds(10000), &answered);
  ASSERT_TRUE(answered) << ping.TranscriptText();
  // The same client continues, so these echoes carry sequences 10 to 19.
  const std::vector<TReplyStatus> beside = Echo(icmp, "127.0.0.1", 10);
  // 150 pings at 10 ms intervals last about 1.5 s. Reading to the end lets ping exit before its
  // status is checked.
  ping.ReadToEnd(milliseconds(10000));
  EXPECT_EQ(ping.Wait(milliseconds(5000)), 0) << ping.TranscriptText();
  ASSERT_EQ(beside.size(), 10u);
  for (std::size_t i = 0; i < beside.size(); ++i) {
    EXPECT_EQ(beside[i].IcmpType, 0) << i;
    // A reply to ping's request would carry ping's numbers, so this check shows that only our own
    // replies were taken.
    EXPECT_EQ(beside[i].SequenceNumber, 10 + i) << i << ": another program's echo was taken for ours";
    EXPECT_EQ(beside[i].ReplyTTL, PingTtl(first)) << i << "; iputils ping: " << first;
  }
  std::printf("[ iputils  ] %s\n", first.c_str());
}

TEST_F(IcmpEchoTest, ASilentHostTimesOut) {
  TIdIcmpClient icmp;
  icmp.ReceiveTimeout = 1000;
  const auto start = std::chrono::steady_clock::now();
  // The peer ignores echo requests, so each of the two echoes waits the full 1000 ms. 1980 ms
  // allows 20 ms of timer slack.
  const std::vector<TReplyStatus> replies = Echo(icmp, "192.0.2.2", 2);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(1980));
  ASSERT_EQ(replies.size(), 2u);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const TReplyStatus& r = replies[i];
    EXPECT_EQ(r.Outcome, TReplyOutcome::roTimedOut);
    EXPECT_EQ(r.ByteCount, 0);
    EXPECT_EQ(r.SourceAddress, "0.0.0.0");
    EXPECT_EQ(r.RoundTripMs, 0u);
    EXPECT_EQ(r.ReplyTTL, 0);
    // A timeout reports the number after the one just sent: 1 after sequence 0, 2 after sequence
    // 1.
    EXPECT_EQ(r.SequenceNumber, i + 1) << "one more than the number just sent";
  }
  EXPECT_EQ(icmp.LastReply(), replies.back());
}

TEST_F(IcmpEchoTest, AMissingNeighbourIsReportedUnreachable) {
  TIdIcmpClient icmp;
  icmp.ReceiveTimeout = 5000;
  const std::vector<TReplyStatus> replies = Echo(icmp, "192.0.2.3");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].Outcome, TReplyOutcome::roUnreachable);
  EXPECT_EQ(replies[0].IcmpType, 3);
  EXPECT_EQ(replies[0].SourceAddress, "192.0.2.1");
  // The outer IP header, the 8-byte ICMP error, and the quoted IP header plus 8 bytes of our
  // request.
  EXPECT_GE(replies[0].ByteCount, 20 + 8 + 20 + 8);
}

TEST_F(IcmpEchoTest, AnExpiringTimeToLiveIsReportedByTheRouter) {
  TIdIcmpClient icmp;
  icmp.ReceiveTimeout = 3000;
  icmp.SendTTL = 1;
  const std::vector<TReplyStatus> replies = Echo(icmp, "198.51.100.9");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].Outcome, TReplyOutcome::roTTLExpired);
  EXPECT_EQ(replies[0].IcmpType, 11);
  EXPECT_EQ(replies[0].SourceAddress, "192.0.2.2");
}

TEST_F(IcmpEchoTest, ARedirectRaisesAndLeavesTheLastReply) {
  TIdIcmpClient icmp;
  icmp.ReceiveTimeout = 3000;
  bool fired = false;
  icmp.OnReply = [&fired](void*, const TReplyStatus&) { fired = true; };
  icmp.Host = "203.0.113.9";
  NamespaceEntry inside(topology_->Local());
  try {
    icmp.SendEcho();
    ADD_FAILURE() << "a redirect was accepted";
  } catch (const EIdIcmpException& e) {
    EXPECT_STREQ(e.what(), "Non-echo type response received");
  }
  EXPECT_FALSE(fired);
  EXPECT_EQ(icmp.LastReply(), TReplyStatus{});
  // The redirect leaves LastReply untouched, but sequence 0 was still used up.
  EXPECT_EQ(icmp.NextSequence(), 1);
}

TEST_F(IcmpEchoTest, AnUnresolvableHostRaisesTheLookupError) {
  TIdIcmpClient icmp;
  bool fired = false;
  icmp.OnReply = [&fired](void*, const TReplyStatus&) { fired = true; };
  icmp.Host = "no such host!.invalid";
  NamespaceEntry inside(topology_->Local());
  EXPECT_THROW(icmp.SendEcho(), EIdSocketError);
  EXPECT_FALSE(fired);
  EXPECT_EQ(icmp.NextSequence(), 1);
}

}  // namespace
}  // namespace kestrova
