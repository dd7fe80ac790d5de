// The Ping run's report: the line for each echo, the running statistics, and
// the average and packet-loss lines that close a run.
#pragma once

#include <cstdint>
#include <string>

#include "icmp/icmp_client.h"

namespace kestrova {

// Echoes of one Ping run.
inline constexpr int kPingEchoes = 10;
// Each echo's wait for its reply, in milliseconds.
inline constexpr int kPingReceiveTimeoutMs = 1000;

// "%d bytes from %s: ttl=%d time=%d ms" from the reply's byte count, source,
// time-to-live and round trip; a round trip of 0 reads "time<1 ms". A timed
// out echo is written the same way. Raises nothing; any thread.
std::string PingReplyLine(const TReplyStatus& reply);

// What one Ping run has received so far. Not shared between threads.
class PingStatistics {
 public:
  void Reset();
  // Adds the reply's round trip (also of a timed-out echo) and counts the
  // reply as answered when it carries bytes.
  void Add(const TReplyStatus& reply);

  std::uint64_t TotalRoundTripMs() const { return totalRoundTripMs_; }
  std::int64_t ReplyCount() const { return replyCount_; }

  // With every echo answered: the average over the ten echoes, rounded half
  // to even, + " ms average ping." ("<1 ms average ping." when that is 0, as
  // a reply line of 0 ms reads "time<1 ms"); otherwise "Timeout.".
  std::string AverageLine() const;
  // 100 - answered / 10 * 100, shortest form of up to 15 significant
  // digits, + "% packet loss".
  std::string LossLine() const;

 private:
  std::uint64_t totalRoundTripMs_ = 0;
  std::int64_t replyCount_ = 0;
};

}  // namespace kestrova
