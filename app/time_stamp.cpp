// Reading a locale's time-of-day format and writing times in it.
#include "app/time_stamp.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <string_view>

namespace kestrova {
namespace {

// The two times a locale is asked to write: one after noon, one before, with
// minutes that cannot be mistaken for an hour.
constexpr int kAfternoonHour = 13;
constexpr int kMorningHour = 1;
constexpr int kMinute = 47;
constexpr std::string_view kMinuteText = "47";
constexpr int kSecond = 58;

// Has locale write a fixed time through put_time with pattern: the given hour, minute 47, second
// 58. tm_mday 1 and tm_year 100 make the date 1 January 2000, a valid date, where a
// value-initialised tm would have day 0.
std::string Written(const std::locale& locale, int hour, const char* pattern) {
  std::tm time{};
  time.tm_hour = hour;
  time.tm_min = kMinute;
  time.tm_sec = kSecond;
  time.tm_mday = 1;
  time.tm_year = 100;
  std::ostringstream out;
  out.imbue(locale);
  out << std::put_time(&time, pattern);
  return out.str();
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsPunctuation(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Printable ASCII other than blank, digit or letter. c | 0x20 folds an ASCII capital onto its
  // small letter, so one range test excludes letters of both cases.
  return byte > ' ' && byte < 0x7F && !IsDigit(c) && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// Where a written time has its hours: the run of digits before the minutes,
// and what stands between the two. Not found when the locale writes no such
// run (a time in digits of another script).
struct HourField {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view separator;
  bool found = false;
};

// Tries each "47" in turn, stepping back over non-digits to the last digit before it. A 47 with no
// digit before it, or one right after a digit (inside "147"), is passed by. Example "13:47:58": 47
// at 3, end 2, begin 0, separator ":".
HourField FindHours(std::string_view written) {
  for (std::size_t minutes = written.find(kMinuteText); minutes != std::string_view::npos;
       minutes = written.find(kMinuteText, minutes + 1)) {
    std::size_t end = minutes;
    while (end > 0 && !IsDigit(written[end - 1])) --end;
    if (end == 0 || end == minutes) continue;
    std::size_t begin = end;
    while (begin > 0 && IsDigit(written[begin - 1])) --begin;
    return {begin, end, written.substr(end, minutes - end), true};
  }
  return {};
}

}  // namespace

// localtime_s takes its arguments in the other order; both fill parts, the caller's own tm, rather
// than a shared static one.
std::tm LocalTime(std::time_t seconds) {
  std::tm parts{};
#if defined(_WIN32)
  localtime_s(&parts, &seconds);
#else
  localtime_r(&seconds, &parts);
#endif
  return parts;
}

TimeOfDayFormat TimeOfDayFormat::FromLocale(const std::locale& locale) {
  TimeOfDayFormat format;
  const std::string afternoon = Written(locale, kAfternoonHour, "%X");
  const std::string morning = Written(locale, kMorningHour, "%X");
  const HourField pm = FindHours(afternoon);
  const HourField am = FindHours(morning);
  if (!pm.found || !am.found) return format;

  const std::string_view pmHour = std::string_view(afternoon).substr(pm.begin, pm.end - pm.begin);
  const std::string_view amHour = std::string_view(morning).substr(am.begin, am.end - am.begin);
  // The afternoon hour tells the clock: "13" is 24-hour, "1" or "01" is 12-hour, and any other run
  // of digits keeps the default.
  if (pmHour == "13") {
    format.twelveHour_ = false;
  } else if (pmHour == "1" || pmHour == "01") {
    format.twelveHour_ = true;
  } else {
    return format;
  }
  // Judged from 1 in the morning, an hour of one digit on either clock: "01" means leading zeros,
  // "1" none.
  format.leadingZero_ = amHour.size() == 2;
  // Only a single ASCII punctuation byte replaces ':'; a blank or multi-byte separator leaves it.
  if (pm.separator.size() == 1 && IsPunctuation(pm.separator[0])) format.separator_ = pm.separator[0];

  if (format.twelveHour_) {
    const std::string amText = Written(locale, kMorningHour, "%p");
    const std::string pmText = Written(locale, kAfternoonHour, "%p");
    // If either designator is empty or not ASCII, AM and PM stand in for both.
    const bool usable = !amText.empty() && !pmText.empty() && IsAscii(amText) && IsAscii(pmText);
    format.am_ = usable ? amText : "AM";
    format.pm_ = usable ? pmText : "PM";
    // The designator goes first when the afternoon text holds it before the hour's digits.
    const std::size_t designator = pmText.empty() ? std::string::npos : afternoon.find(pmText);
    format.designatorFirst_ = designator != std::string::npos && designator < pm.begin;
  }
  return format;
}

std::string TimeOfDayFormat::Format(const std::tm& time) const {
  int hour = time.tm_hour;
  if (twelveHour_) {
    // 13 becomes 1 and 0 becomes 12 (midnight, 12 AM); 12 stays 12 and takes PM, since tm_hour is
    // not below 12.
    hour %= 12;
    if (hour == 0) hour = 12;
  }
  // In-range fields need at most 8 characters and the terminator ("12:47:58"); snprintf cuts
  // anything longer at 15.
  char text[16];
  std::snprintf(text, sizeof text, leadingZero_ ? "%02d%c%02d%c%02d" : "%d%c%02d%c%02d", hour, separator_, time.tm_min,
                separator_, time.tm_sec);
  if (!twelveHour_) return text;
  const std::string& designator = time.tm_hour < 12 ? am_ : pm_;
  return designatorFirst_ ? designator + " " + text : text + (" " + designator);
}

}  // namespace kestrova
