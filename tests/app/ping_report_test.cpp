// Tests of the Ping run's report: reply lines, the average with its rounding, and the loss line.
#include "app/ping_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

TReplyStatus Reply(std::int32_t bytes, const char* source, std::uint8_t ttl, std::uint32_t roundTrip) {
  TReplyStatus reply;
  reply.ByteCount = bytes;
  reply.SourceAddress = source;
  reply.ReplyTTL = ttl;
  reply.RoundTripMs = roundTrip;
  return reply;
}

TEST(PingReport, ReplyLines) {
  EXPECT_EQ(PingReplyLine(Reply(72, "192.0.2.1", 64, 23)), "72 bytes from 192.0.2.1: ttl=64 time=23 ms");
  // A round trip of 0 is shown as "time<1 ms" rather than "time=0 ms", even when the bytes and
  // address are zero too.
  EXPECT_EQ(PingReplyLine(Reply(72, "127.0.0.1", 128, 0)), "72 bytes from 127.0.0.1: ttl=128 time<1 ms");
  EXPECT_EQ(PingReplyLine(Reply(0, "0.0.0.0", 0, 0)), "0 bytes from 0.0.0.0: ttl=0 time<1 ms");
  // The largest 32-bit round trip is printed in full, digit for digit.
  EXPECT_EQ(PingReplyLine(Reply(72, "127.0.0.1", 255, 4294967295u)),
            "72 bytes from 127.0.0.1: ttl=255 time=4294967295 ms");
}

TEST(PingReport, AverageAndLossLines) {
  struct Case {
    const char* name;
    // Each round trip here becomes a 72-byte reply; timedOut adds that many 0-byte replies after
    // them.
    std::vector<std::uint32_t> answered;  // round trips of echoes with bytes
    int timedOut;
    const char* average;
    const char* loss;
  };
  // Every case has ten replies in all; the average is the total divided by the replies, rounded
  // half to even, for example 45 / 10 = 4.5 gives 4 and 75 / 10 = 7.5 gives 8. Any time-out makes
  // the average line "Timeout.", and loss is the timed-out share, 3 of 10 giving 30%.
  const Case cases[] = {
      {"1 to 10 ms: 5.5 rounds to the even 6",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       0,
       "6 ms average ping.",
       "0% packet loss"},
      {"all under a millisecond: answered, so no time-out",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       0,
       "<1 ms average ping.",
       "0% packet loss"},
      {"seven answered", {5, 5, 5, 5, 5, 5, 5}, 3, "Timeout.", "30% packet loss"},
      {"nine answered", {5, 5, 5, 5, 5, 5, 5, 5, 5}, 1, "Timeout.", "10% packet loss"},
      {"three answered", {5, 5, 5}, 7, "Timeout.", "70% packet loss"},
      {"none answered", {}, 10, "Timeout.", "100% packet loss"},
      {"4.5 rounds to the even 4", {45, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, "4 ms average ping.", "0% packet loss"},
      {"7.5 rounds to the even 8", {75, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, "8 ms average ping.", "0% packet loss"},
      {"5.6 rounds up", {56, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, "6 ms average ping.", "0% packet loss"},
      {"5.4 rounds down", {54, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, "5 ms average ping.", "0% packet loss"},
      {"0.5 rounds to the even 0, under a millisecond",
       {5, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       0,
       "<1 ms average ping.",
       "0% packet loss"},
      {"0.6 rounds up to 1", {6, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, "1 ms average ping.", "0% packet loss"},
      {"nine answered under a millisecond", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, "Timeout.", "10% packet loss"},
  };
  // A fresh PingStatistics per case, so the totals of one case never reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PingStatistics statistics;
    // Answered replies are added before the timed-out ones; the expected lines depend only on the
    // counts, not on this order.
    for (const std::uint32_t roundTrip : c.answered) statistics.Add(Reply(72, "192.0.2.1", 64, roundTrip));
    for (int i = 0; i < c.timedOut; ++i) statistics.Add(Reply(0, "0.0.0.0", 0, 0));
    EXPECT_EQ(statistics.AverageLine(), c.average);
    EXPECT_EQ(statistics.LossLine(), c.loss);
  }
}

// Reset must clear both the round-trip total and the reply count before the next run.
TEST(PingReport, ResetStartsTheNextRunFromZero) {
  PingStatistics statistics;
  for (int i = 0; i < 7; ++i) statistics.Add(Reply(72, "127.0.0.1", 64, 3));
  statistics.Reset();
  // These counters prove the reset; the lines below would read the same even without it (41 ms
  // over 17 replies also rounds to 2 and none timed out).
  EXPECT_EQ(statistics.TotalRoundTripMs(), 0u);
  EXPECT_EQ(statistics.ReplyCount(), 0);
  for (int i = 0; i < 10; ++i) statistics.Add(Reply(72, "127.0.0.1", 64, 2));
  // Ten replies of 2 ms: 20 / 10 = 2.
  EXPECT_EQ(statistics.AverageLine(), "2 ms average ping.");
  EXPECT_EQ(statistics.LossLine(), "0% packet loss");
}

}  // namespace
}  // namespace kestrova
