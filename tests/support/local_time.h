// A fixed local day for tests of dated files and time stamps.
#pragma once

#include <chrono>
#include <ctime>

namespace kestrova::testsupport {

// A local time of day on 2026-03-14 (or another day of March 2026).
inline std::chrono::system_clock::time_point LocalAt(int day, int hour, int minute = 0, int second = 0) {
  std::tm parts{};
  parts.tm_year = 2026 - 1900;
  parts.tm_mon = 2;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

}  // namespace kestrova::testsupport
