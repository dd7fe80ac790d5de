// The window's network tools: the Ping run's report lines and statistics, and
// the pump that keeps the window answering while a run waits for echoes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "icmp/icmp_client.h"
#include "net/antifreeze.h"

namespace kestrova {

// Echoes of one Ping run.
constexpr int kPingEchoes = 10;
// Each echo's wait for its reply, in milliseconds.
constexpr int kPingReceiveTimeoutMs = 1000;

// "%d bytes from %s: ttl=%d time=%d ms" from the reply's byte count, source,
// time-to-live and round trip; a round trip of 0 reads "time<1 ms".
std::string PingReplyLine(const TReplyStatus& reply);

// What one Ping run has received so far.
class PingStatistics {
 public:
  void Reset();
  // Adds the reply's round trip (also of a timed-out echo) and counts the
  // reply as answered when it carries bytes.
  void Add(const TReplyStatus& reply);

  std::uint64_t TotalRoundTripMs() const { return totalRoundTripMs_; }
  std::int64_t ReplyCount() const { return replyCount_; }

  // With every echo answered and a total above 0: the average over the ten
  // echoes, rounded half to even, + " ms average ping."; otherwise "Timeout.".
  std::string AverageLine() const;
  // 100 - answered / 10 * 100, shortest form of up to 15 significant
  // digits, + "% packet loss".
  std::string LossLine() const;

 private:
  std::uint64_t totalRoundTripMs_ = 0;
  std::int64_t replyCount_ = 0;
};

// While it lives, the main thread's socket waits are cut into slices of
// kSliceMs with one pass of Qt's event processing after each, so the window
// keeps answering input during a Ping run or a Connect. Main thread only;
// QtAntiFreezeScope nests them.
class QtAntiFreeze final : public TIdAntiFreezeBase {
 public:
  static constexpr int kSliceMs = 10;

  QtAntiFreeze();
  void PumpOnce() override;
};

// While it lives a QtAntiFreeze is the active anti-freeze; when it ends, the
// one that was active before it is again, so a run started from a GUI turn of
// another run (a Ping during a Connect) leaves the outer run its pump. Main
// thread only; scopes end in the reverse order of their start.
class QtAntiFreezeScope {
 public:
  QtAntiFreezeScope();
  ~QtAntiFreezeScope();
  QtAntiFreezeScope(const QtAntiFreezeScope&) = delete;
  QtAntiFreezeScope& operator=(const QtAntiFreezeScope&) = delete;

 private:
  TIdAntiFreezeBase* previous_;
  std::unique_ptr<QtAntiFreeze> pump_;
};

}  // namespace kestrova
