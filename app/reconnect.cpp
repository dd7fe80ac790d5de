// Reconnect waits and announcements.
#include "app/reconnect.h"

namespace kestrova {
namespace {

constexpr std::chrono::seconds kFirstDelay{2};
constexpr std::chrono::seconds kLongestDelay{30};

std::string serverName(const std::string& host, int port) { return host + ":" + std::to_string(port); }

}  // namespace

std::chrono::seconds reconnectDelay(int attempt) {
  std::chrono::seconds delay = kFirstDelay;
  for (int i = 0; i < attempt && delay < kLongestDelay; ++i) delay *= 2;
  return delay < kLongestDelay ? delay : kLongestDelay;
}

std::string reconnectAnnouncement(const std::string& host, int port, std::chrono::seconds delay) {
  return "Reconnecting to " + serverName(host, port) + " in " + std::to_string(delay.count()) + " s.";
}

std::string reconnectCancelledLine(const std::string& host, int port) {
  return "Reconnect to " + serverName(host, port) + " cancelled.";
}

}  // namespace kestrova
