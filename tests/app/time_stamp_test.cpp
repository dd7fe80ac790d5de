// The time stamp's format read from real locales (Debian's locales-all,
// installed by scripts/install-deps.sh).
#include "app/time_stamp.h"

#include <gtest/gtest.h>

#include <ctime>
#include <locale>
#include <stdexcept>
#include <string>

namespace kestrova {
namespace {

std::tm TimeOfDay(int hour, int minute, int second) {
  std::tm time{};
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

TEST(TimeOfDayFormat, WithoutALocaleIsTwentyFourHourWithTwoDigitsEach) {
  const TimeOfDayFormat format;
  EXPECT_EQ(format.Format(TimeOfDay(14, 5, 9)), "14:05:09");
  EXPECT_EQ(format.Format(TimeOfDay(0, 0, 0)), "00:00:00");
}

TEST(TimeOfDayFormat, FollowsEachLocalesClockSeparatorAndDesignatorInAsciiText) {
  struct Case {
    const char* locale;
    const char* afternoon;  // 14:05:09
    const char* morning;    // 09:05:07
    const char* midnight;   // 00:30:00
  };
  const Case cases[] = {
      {"C", "14:05:09", "09:05:07", "00:30:00"},
      {"en_US.UTF-8", "02:05:09 PM", "09:05:07 AM", "12:30:00 AM"},
      {"en_GB.UTF-8", "14:05:09", "09:05:07", "00:30:00"},
      {"de_DE.UTF-8", "14:05:09", "09:05:07", "00:30:00"},
      {"fi_FI.UTF-8", "14.05.09", "09.05.07", "00.30.00"},
      {"bg_BG.UTF-8", "14:05:09", "9:05:07", "0:30:00"},             // hours without a leading zero
      {"nb_NO.UTF-8", "14.05.09", "09.05.07", "00.30.00"},           // its own format has no seconds
      {"ja_JP.UTF-8", "14:05:09", "09:05:07", "00:30:00"},           // 14時05分09秒
      {"ja_JP.EUC-JP", "14:05:09", "09:05:07", "00:30:00"},          // the same in another encoding
      {"zh_CN.UTF-8", "14:05:09", "09:05:07", "00:30:00"},           // 14时05分09秒
      {"ko_KR.UTF-8", "14:05:09", "09:05:07", "00:30:00"},           // 14시 05분 09초
      {"el_GR.UTF-8", "02:05:09 PM", "09:05:07 AM", "12:30:00 AM"},  // μμ, πμ
      {"ar_EG.UTF-8", "02:05:09 PM", "09:05:07 AM", "12:30:00 AM"},  // its zone and م left out
      {"fa_IR", "14:05:09", "09:05:07", "00:30:00"},                 // Persian digits: the default
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    std::locale locale;
    try {
      locale = std::locale(c.locale);
    } catch (const std::runtime_error&) {
      ADD_FAILURE() << "the locale " << c.locale << " is not installed (scripts/install-deps.sh installs locales-all)";
      continue;
    }
    const TimeOfDayFormat format = TimeOfDayFormat::FromLocale(locale);
    EXPECT_EQ(format.Format(TimeOfDay(14, 5, 9)), c.afternoon);
    EXPECT_EQ(format.Format(TimeOfDay(9, 5, 7)), c.morning);
    EXPECT_EQ(format.Format(TimeOfDay(0, 30, 0)), c.midnight);
  }
}

// A locale that puts its designator before the time keeps it there. None of
// the installed locales that do (ko_KR, zh_CN with %p first) use the 12-hour
// clock for a plain time, so a locale is made for it here.
TEST(TimeOfDayFormat, ADesignatorBeforeTheTimeStaysBeforeIt) {
  class DesignatorFirst : public std::time_put<char> {
   protected:
    iter_type do_put(iter_type out, std::ios_base&, char_type, const std::tm* time, char format, char) const override {
      char text[32];
      const int hour = time->tm_hour % 12 == 0 ? 12 : time->tm_hour % 12;
      if (format == 'p') {
        std::snprintf(text, sizeof text, "%s", time->tm_hour < 12 ? "vm." : "nm.");
      } else {
        std::snprintf(text, sizeof text, "%s %d-%02d-%02d", time->tm_hour < 12 ? "vm." : "nm.", hour, time->tm_min,
                      time->tm_sec);
      }
      for (const char* c = text; *c != '\0'; ++c) *out++ = *c;
      return out;
    }
  };
  const std::locale locale(std::locale::classic(), new DesignatorFirst);
  const TimeOfDayFormat format = TimeOfDayFormat::FromLocale(locale);
  EXPECT_EQ(format.Format(TimeOfDay(14, 5, 9)), "nm. 2-05-09");
  EXPECT_EQ(format.Format(TimeOfDay(9, 5, 7)), "vm. 9-05-07");
}

}  // namespace
}  // namespace kestrova
