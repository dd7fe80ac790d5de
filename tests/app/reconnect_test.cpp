// Tests of the reconnect waits, their restart after a lasting connection, and
// the lines that announce and report the attempts.
#include "app/reconnect.h"

#include <gtest/gtest.h>

#include <climits>
#include <exception>
#include <stdexcept>
#include <vector>

#include "net/errors.h"

namespace kestrova {
namespace {

using std::chrono::seconds;
using Clock = ReconnectBackoff::Clock;

// The wait is 2 s doubled once per attempt (2, 4, 8, 16); the next doubling, 32, is cut to 30, and
// even INT_MAX attempts give 30, so the count never overflows the doubling.
TEST(Reconnect, WaitsDoubleFromTwoSecondsUpToThirty) {
  const struct {
    int attempt;
    long seconds;
  } cases[] = {{0, 2}, {1, 4}, {2, 8}, {3, 16}, {4, 30}, {5, 30}, {6, 30}, {1000, 30}, {INT_MAX, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attempt);
    EXPECT_EQ(reconnectDelay(c.attempt).count(), c.seconds);
  }
}

// What happens to one server, step by step, at given times (seconds from the
// start), and the wait each loss or failure announces.
struct Step {
  // Each kind stands for one call in the loop below; userConnect is Restart followed by
  // Connected(now, false), while attemptConnected is Connected(now, true) alone.
  enum Kind { userConnect, attemptConnected, lost, failed, restart } kind;
  int at;
  // The count in seconds that Lost or Failed must return at this step; the other kinds ignore it.
  long wait = 0;  // for lost and failed
};

struct BackoffCase {
  const char* name;
  std::vector<Step> steps;
};

// An attempt's connection restarts the waits only if it lasted at least a minute: up from 3 to 62
// is 59 s and the wait grows to 4, up from 66 to 126 is 60 s and it falls back to 2. Lost and
// Failed advance one shared count.
TEST(ReconnectBackoff, OnlyAConnectionThatLastedAMinuteStartsTheWaitsAgain) {
  const BackoffCase cases[] = {
      {"a server that accepts and closes at once is tried less and less often",
       {{Step::userConnect, 0},
        {Step::lost, 0, 2},
        {Step::attemptConnected, 2},
        {Step::lost, 2, 4},
        {Step::attemptConnected, 6},
        {Step::lost, 6, 8},
        {Step::attemptConnected, 14},
        {Step::lost, 14, 16},
        {Step::attemptConnected, 30},
        {Step::lost, 30, 30},
        {Step::attemptConnected, 60},
        {Step::lost, 60, 30}}},
      {"failed attempts and short connections share one count",
       {{Step::userConnect, 0},
        {Step::lost, 100, 2},
        {Step::failed, 102, 4},
        {Step::attemptConnected, 106},
        {Step::lost, 110, 8},
        {Step::failed, 118, 16}}},
      {"59 s up is not enough, 60 s is",
       {{Step::userConnect, 0},
        {Step::lost, 1, 2},
        {Step::attemptConnected, 3},
        {Step::lost, 62, 4},
        {Step::attemptConnected, 66},
        {Step::lost, 126, 2}}},
      {"a Connect of the operator starts from the first wait, however short it lasts",
       {{Step::userConnect, 0},
        {Step::lost, 0, 2},
        {Step::failed, 2, 4},
        {Step::userConnect, 10},
        {Step::lost, 10, 2}}},
      {"a restart (Connect, Disconnect) forgets the count",
       {{Step::userConnect, 0},
        {Step::lost, 0, 2},
        {Step::failed, 2, 4},
        {Step::failed, 6, 8},
        {Step::restart, 7},
        {Step::userConnect, 8},
        {Step::lost, 8, 2}}},
      {"the count stops at the longest wait",
       {{Step::userConnect, 0},
        {Step::lost, 0, 2},
        {Step::failed, 0, 4},
        {Step::failed, 0, 8},
        {Step::failed, 0, 16},
        {Step::failed, 0, 30},
        {Step::failed, 0, 30},
        {Step::attemptConnected, 0},
        {Step::lost, 60, 2}}},
  };
  for (const BackoffCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReconnectBackoff backoff;
    // Times only matter as differences, so the default time point serves as zero.
    const Clock::time_point start{};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      // Names the step index, so a failure points at the step that went wrong.
      SCOPED_TRACE(i);
      const Step& step = c.steps[i];
      const Clock::time_point now = start + seconds(step.at);
      switch (step.kind) {
        case Step::userConnect:
          // Restart comes first, so an operator's Connect always starts again from the 2 s wait
          // whatever count came before.
          backoff.Restart();
          backoff.Connected(now, false);
          break;
        case Step::attemptConnected:
          backoff.Connected(now, true);
          break;
        case Step::lost:
          // Lost is given the time so that it can measure how long the connection lasted; Failed
          // takes none, since nothing was up.
          EXPECT_EQ(backoff.Lost(now).count(), step.wait);
          break;
        case Step::failed:
          EXPECT_EQ(backoff.Failed().count(), step.wait);
          break;
        case Step::restart:
          backoff.Restart();
          break;
      }
    }
  }
}

TEST(ReconnectBackoff, SettlingLastsFromAnAttemptsConnectionUntilTheStableTime) {
  const Clock::time_point start{};
  // A stable time of 10 s: an attempt connected at 3 s settles until just before 13 s, so Settling
  // is true at 12 s and false at 13 s.
  ReconnectBackoff backoff(seconds(10));
  EXPECT_FALSE(backoff.Settling(start));
  // An operator's connection (false) never settles; only reconnects are.
  backoff.Connected(start, false);
  EXPECT_FALSE(backoff.Settling(start)) << "the operator's own connection is told in full";
  backoff.Lost(start + seconds(1));
  backoff.Connected(start + seconds(3), true);
  EXPECT_TRUE(backoff.Settling(start + seconds(3)));
  EXPECT_TRUE(backoff.Settling(start + seconds(12)));
  EXPECT_FALSE(backoff.Settling(start + seconds(13)));
  backoff.Lost(start + seconds(5));
  EXPECT_FALSE(backoff.Settling(start + seconds(5))) << "nothing is up";
  backoff.Connected(start + seconds(7), true);
  // Restart ends settling even while the attempt's connection is still within its stable time.
  backoff.Restart();
  EXPECT_FALSE(backoff.Settling(start + seconds(7))) << "the operator took over";
}

TEST(Reconnect, LinesNameTheServer) {
  EXPECT_EQ(reconnectAnnouncement("127.0.0.1", 2000, seconds(16)), "Reconnecting to 127.0.0.1:2000 in 16 s.");
  EXPECT_EQ(reconnectCancelledLine("game.example", 28000), "Reconnect to game.example:28000 cancelled.");
  EXPECT_EQ(reconnectedLine("127.0.0.1", 2000), "Reconnected to 127.0.0.1:2000.");
  EXPECT_EQ(reconnectFailedLine("Connection refused.", seconds(8)), "Connection refused. Next attempt in 8 s.");
  // Without a next wait the reason stands alone, given a capital first letter and a closing
  // period; with one, "Next attempt in N s." follows it.
  EXPECT_EQ(reconnectFailedLine("server not responding", std::nullopt), "Server not responding.");
}

// The failure as raised, caught as the window and kestrova-cli catch it.
std::string ReasonOf(const std::function<void()>& raise) {
  // Returns "nothing raised" when raise returns normally, so a case that throws nothing fails its
  // comparison.
  try {
    raise();
  } catch (const std::exception& failure) {
    return connectFailureReason(failure);
  }
  return "nothing raised";
}

TEST(Reconnect, AFailureGivesTheCauseBehindServerNotResponding) {
  // Each case throws the way the connect path can fail; the expected reason comes from the
  // innermost cause when one is nested.
  const struct {
    const char* name;
    std::function<void()> raise;
    std::string reason;
  } cases[] = {
      {"a refused connect",
       [] {
         try {
           throw EIdSocketError(10061, FormatSocketError(10061));
         } catch (const EIdSocketError&) {
           // std::throw_with_nested wraps the socket error being handled inside the connect error,
           // so the reason must come from the nested cause and not from the outer exception.
           std::throw_with_nested(EIdTelnetClientConnectError());
         }
       },
       "Connection refused."},
      {"a number the table has no text for",
       [] {
         try {
           // A number without text of its own falls back to the "Socket Error # N." form.
           throw EIdSocketError(10101, FormatSocketError(10101));
         } catch (const EIdSocketError&) {
           std::throw_with_nested(EIdTelnetClientConnectError());
         }
       },
       "Socket Error # 10101."},
      {"a name that was not found", [] { throw EIdHostLookupError(11001, "game..invalid"); },
       "Host name \"game..invalid\" could not be found."},
      {"a socket error of its own", [] { throw EIdSocketError(10060, FormatSocketError(10060)); },
       "Connection timed out."},
      {"no cause attached", [] { throw EIdTelnetClientConnectError(); }, "Server not responding."},
      {"another failure", [] { throw std::runtime_error("Cannot save the settings"); }, "Cannot save the settings."},
      {"an empty message", [] { throw std::runtime_error(""); }, "Unknown error."},
  };
  // Covered beyond nesting: a missing host is named in quotes, a bare connect error gives "Server
  // not responding.", other messages gain a period and an empty one gives "Unknown error."
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReasonOf(c.raise), c.reason);
  }
}

}  // namespace
}  // namespace kestrova
