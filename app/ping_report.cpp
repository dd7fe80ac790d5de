// The Ping run's report lines and statistics.
#include "app/ping_report.h"

#include <cstdio>

namespace kestrova {

std::string PingReplyLine(const TReplyStatus& reply) {
  char line[160];
  if (reply.RoundTripMs == 0) {
    std::snprintf(line, sizeof line, "%d bytes from %s: ttl=%d time<1 ms", reply.ByteCount, reply.SourceAddress.c_str(),
                  reply.ReplyTTL);
  } else {
    std::snprintf(line, sizeof line, "%d bytes from %s: ttl=%d time=%u ms", reply.ByteCount,
                  reply.SourceAddress.c_str(), reply.ReplyTTL, reply.RoundTripMs);
  }
  return line;
}

void PingStatistics::Reset() {
  totalRoundTripMs_ = 0;
  replyCount_ = 0;
}

void PingStatistics::Add(const TReplyStatus& reply) {
  totalRoundTripMs_ += reply.RoundTripMs;
  if (reply.ByteCount > 0) ++replyCount_;
}

std::string PingStatistics::AverageLine() const {
  if (replyCount_ <= kPingEchoes - 1) return "Timeout.";
  // total / 10, halves to the even neighbour, in exact integer arithmetic.
  std::uint64_t average = totalRoundTripMs_ / kPingEchoes;
  const std::uint64_t rest = totalRoundTripMs_ % kPingEchoes;
  if (rest * 2 > kPingEchoes || (rest * 2 == kPingEchoes && average % 2 == 1)) ++average;
  // Round trips come from a millisecond tick, so 0 means "under one", as in
  // the reply lines; a quick answer is no time-out.
  if (average == 0) return "<1 ms average ping.";
  return std::to_string(average) + " ms average ping.";
}

std::string PingStatistics::LossLine() const {
  const double loss = 100.0 - static_cast<double>(replyCount_) / kPingEchoes * 100.0;
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", loss);
  return std::string(text) + "% packet loss";
}

}  // namespace kestrova
