// Reconnecting after a lost connection: the waits between attempts and the
// line that announces each attempt.
#pragma once

#include <chrono>
#include <string>

namespace kestrova {

// The wait before reconnect attempt number attempt (0 for the first after
// the connection was lost): 2, 4, 8 and 16 seconds, then 30 seconds for
// every later attempt. Any thread.
std::chrono::seconds reconnectDelay(int attempt);

// "Reconnecting to HOST:PORT in N s." Any thread.
std::string reconnectAnnouncement(const std::string& host, int port, std::chrono::seconds delay);

// "Reconnect to HOST:PORT cancelled." Any thread.
std::string reconnectCancelledLine(const std::string& host, int port);

}  // namespace kestrova
