// How the time of day in front of received console lines is written: as the
// user's locale writes a time, in text that both front ends show as it is.
#pragma once

#include <ctime>
#include <locale>
#include <string>

namespace kestrova {

// The local calendar time of seconds (the system's time zone). Any thread.
std::tm LocalTime(std::time_t seconds);

// A time of day as hours, then minutes and seconds of two digits each, all
// three joined by the locale's time separator, with the locale's AM or PM
// designator before or after the time (one blank between) when it uses a
// 12-hour clock: "14:05:09", "14.05.09", "02:05:09 PM".
//
// The text is plain ASCII, the one kind of text that the console pane (which
// shows 8-bit text) and a terminal both show as it is: a separator that is not
// a single ASCII punctuation mark (the Japanese 時) becomes ":", a designator
// that is not ASCII (午後, μμ) becomes "AM" or "PM".
class TimeOfDayFormat {
 public:
  // 24-hour HH:MM:SS, the format where no locale says otherwise.
  TimeOfDayFormat() = default;

  // The format locale uses for a time of day, found by having it write two
  // times and reading how it wrote them. A locale that writes a time in a way
  // this cannot read (digits of another script) gives the 24-hour default.
  static TimeOfDayFormat FromLocale(const std::locale& locale);

  // The time of day of time (its hour, minute and second fields). Pure.
  std::string Format(const std::tm& time) const;

 private:
  bool twelveHour_ = false;
  bool leadingZero_ = true;
  char separator_ = ':';
  std::string am_;
  std::string pm_;
  bool designatorFirst_ = false;
};

}  // namespace kestrova
