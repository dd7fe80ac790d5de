// Reconnect waits, their restart after a lasting connection, and the lines.
#include "app/reconnect.h"

#include "net/errors.h"

namespace kestrova {
namespace {

constexpr std::chrono::seconds kFirstDelay{2};
constexpr std::chrono::seconds kLongestDelay{30};

std::string serverName(const std::string& host, int port) { return host + ":" + std::to_string(port); }

// The reason a socket error gives: its table text, or its number where the
// table has none.
std::string socketErrorReason(const EIdSocketError& error) {
  if (dynamic_cast<const EIdHostLookupError*>(&error) != nullptr) return error.what();
  const std::string text = SocketErrorMessage(error.LastError());
  return text.empty() ? "Socket Error # " + std::to_string(error.LastError()) : text;
}

std::string asSentence(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
  if (text.empty()) return "Unknown error.";
  if (text.front() >= 'a' && text.front() <= 'z') text.front() = static_cast<char>(text.front() - 'a' + 'A');
  if (text.back() != '.') text += '.';
  return text;
}

}  // namespace

std::chrono::seconds reconnectDelay(int attempt) {
  std::chrono::seconds delay = kFirstDelay;
  for (int i = 0; i < attempt && delay < kLongestDelay; ++i) delay *= 2;
  return delay < kLongestDelay ? delay : kLongestDelay;
}

void ReconnectBackoff::Restart() {
  attempt_ = 0;
  up_ = false;
  fromAttempt_ = false;
}

void ReconnectBackoff::Connected(Clock::time_point now, bool fromAttempt) {
  up_ = true;
  fromAttempt_ = fromAttempt;
  connectedAt_ = now;
}

std::chrono::seconds ReconnectBackoff::Lost(Clock::time_point now) {
  if (up_ && now - connectedAt_ >= stableTime_) attempt_ = 0;
  up_ = false;
  fromAttempt_ = false;
  return Failed();
}

std::chrono::seconds ReconnectBackoff::Failed() {
  const std::chrono::seconds delay = reconnectDelay(attempt_);
  // Past the longest wait the count stops growing: it never overflows.
  if (delay < kLongestDelay) ++attempt_;
  return delay;
}

bool ReconnectBackoff::Settling(Clock::time_point now) const {
  return up_ && fromAttempt_ && now - connectedAt_ < stableTime_;
}

std::string reconnectAnnouncement(const std::string& host, int port, std::chrono::seconds delay) {
  return "Reconnecting to " + serverName(host, port) + " in " + std::to_string(delay.count()) + " s.";
}

std::string reconnectCancelledLine(const std::string& host, int port) {
  return "Reconnect to " + serverName(host, port) + " cancelled.";
}

std::string reconnectedLine(const std::string& host, int port) {
  return "Reconnected to " + serverName(host, port) + ".";
}

std::string reconnectFailedLine(const std::string& reason, std::optional<std::chrono::seconds> next) {
  std::string line = asSentence(reason);
  if (next) line += " Next attempt in " + std::to_string(next->count()) + " s.";
  return line;
}

std::string connectFailureReason(const std::exception& failure) {
  if (const auto* socketError = dynamic_cast<const EIdSocketError*>(&failure)) {
    return asSentence(socketErrorReason(*socketError));
  }
  // "server not responding" carries the socket error it stands for.
  try {
    std::rethrow_if_nested(failure);
  } catch (const EIdSocketError& cause) {
    return asSentence(socketErrorReason(cause));
  } catch (...) {
    // A cause of another kind: the failure's own message says more.
  }
  return asSentence(failure.what());
}

}  // namespace kestrova
