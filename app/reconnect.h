// Reconnecting after a lost connection: the waits between attempts, when they
// start from the shortest again, and the one line each attempt shows.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace kestrova {

// The wait before reconnect attempt number attempt (0 for the first after
// the connection was lost): 2, 4, 8 and 16 seconds, then 30 seconds for
// every later attempt. Any thread.
std::chrono::seconds reconnectDelay(int attempt);

// How long a connection must stay up before a loss starts the waits from
// the first (2 s) again: a minute, twice the longest wait. A server that
// accepts and closes at once, or after a login time-out shorter than that,
// is tried less and less often instead of every 2 s.
inline constexpr std::chrono::seconds kStableConnection{60};

// The waits of the attempts to get one server back. A connection that
// stayed up for the stable time (kStableConnection unless given) starts them
// from the first again; one lost sooner, like a failed attempt, goes on to
// the next longer wait. One thread (the window's or kestrova-cli's main
// thread).
class ReconnectBackoff {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ReconnectBackoff(Clock::duration stableTime = kStableConnection) : stableTime_(stableTime) {}

  // The operator connected or called the attempts off: the next loss waits
  // the first wait again.
  void Restart();
  // A connection came up at now; fromAttempt: an automatic attempt opened it.
  void Connected(Clock::time_point now, bool fromAttempt);
  // The connection that came up was lost at now: the wait before the next
  // attempt.
  std::chrono::seconds Lost(Clock::time_point now);
  // An attempt failed: the wait before the next one.
  std::chrono::seconds Failed();
  // True while the connection is one an automatic attempt opened and it has
  // not yet stayed up for the stable time (at now): its progress and its
  // loss are not told line by line, so that a server that accepts and closes
  // does not fill the console.
  bool Settling(Clock::time_point now) const;

 private:
  Clock::duration stableTime_;
  int attempt_ = 0;
  bool up_ = false;
  bool fromAttempt_ = false;
  Clock::time_point connectedAt_{};
};

// "Reconnecting to HOST:PORT in N s." Any thread.
std::string reconnectAnnouncement(const std::string& host, int port, std::chrono::seconds delay);

// "Reconnect to HOST:PORT cancelled." Any thread.
std::string reconnectCancelledLine(const std::string& host, int port);

// "Reconnected to HOST:PORT." Any thread.
std::string reconnectedLine(const std::string& host, int port);

// The one line of a failed attempt, short enough for the console pane: the
// reason as a sentence (see connectFailureReason), then " Next attempt in N
// s." when another follows: "Connection refused. Next attempt in 8 s." The
// announcement before the first attempt names the server. Any thread.
std::string reconnectFailedLine(const std::string& reason, std::optional<std::chrono::seconds> next);

// Why a connect failed, as a sentence: the socket error behind "server not
// responding" ("Connection refused."), the message of a failed name lookup,
// or failure's own message otherwise; always starting with a capital and
// ending in a full stop. Any thread.
std::string connectFailureReason(const std::exception& failure);

}  // namespace kestrova
