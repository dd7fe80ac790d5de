// The console's receive path: block splitting, time stamps, soft wrap and trimming.
#include "app/console_model.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace kestrova {
namespace {

std::tm localTime(std::time_t seconds) {
  std::tm parts{};
#if defined(_WIN32)
  localtime_s(&parts, &seconds);
#else
  localtime_r(&seconds, &parts);
#endif
  return parts;
}

std::locale userTimeLocale() {
  try {
    return std::locale("");
  } catch (const std::runtime_error&) {
    // The environment names a locale this system does not have.
    return std::locale::classic();
  }
}

std::size_t find(std::string_view text, char wanted, std::size_t from) {
  if (from >= text.size()) {
    return std::string_view::npos;
  }
  const void* hit = std::memchr(text.data() + from, wanted, text.size() - from);
  return hit == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

}  // namespace

ConsoleModel::ConsoleModel(ConsoleLines& lines, Clock clock, TimeCodeFormat format)
    : lines_(lines), clock_(std::move(clock)), format_(format), timeLocale_(userTimeLocale()) {
  if (!clock_) {
    clock_ = [] { return std::chrono::system_clock::now(); };
  }
}

void ConsoleModel::CheckBoxTimeCodeClick(bool checked) { timeCode_ = checked; }

bool ConsoleModel::timeCode() const { return timeCode_; }

int ConsoleModel::consoleLineLimit() const { return consoleLineLimit_; }

void ConsoleModel::setConsoleLineLimit(int limit) { consoleLineLimit_ = limit; }

ConsoleLines& ConsoleModel::lines() { return lines_; }

const ConsoleLines& ConsoleModel::lines() const { return lines_; }

std::uint64_t ConsoleModel::currentLineNumber() const {
  return lines_.removedLeadingLines() + uncountedTrims_ + static_cast<std::uint64_t>(lines_.count());
}

std::int64_t ConsoleModel::lastPrefixedLineCount() const {
  const std::uint64_t removed = lines_.removedLeadingLines() + uncountedTrims_;
  return static_cast<std::int64_t>(lastPrefixedLine_) - static_cast<std::int64_t>(removed);
}

const std::string& ConsoleModel::timeCodePrefix() { return prefixAt(clock_()); }

const std::string& ConsoleModel::prefixAt(std::chrono::system_clock::time_point time) {
  const std::int64_t second = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
  if (prefixCached_ && second == cachedSecond_) {
    return cachedPrefix_;
  }
  const std::tm parts = localTime(static_cast<std::time_t>(second));
  if (format_ == TimeCodeFormat::userLocale) {
    std::ostringstream out;
    out.imbue(timeLocale_);
    out << std::put_time(&parts, "%X") << ": ";
    cachedPrefix_ = out.str();
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d: ", parts.tm_hour, parts.tm_min, parts.tm_sec);
    cachedPrefix_ = text;
  }
  cachedSecond_ = second;
  prefixCached_ = true;
  return cachedPrefix_;
}

void ConsoleModel::appendWrapped(std::string_view segment) {
  if (segment.empty()) {
    return;
  }
  std::size_t length = lines_.lastLength();
  while (!segment.empty()) {
    if (length >= kMaxLineLength) {
      lines_.appendToLast("\n");
      lastPrefixedLine_ = currentLineNumber();
      length = 0;
    }
    const std::string_view part = segment.substr(0, kMaxLineLength - length);
    lines_.appendToLast(part);
    length += part.size();
    segment.remove_prefix(part.size());
  }
}

// Writes one segment (text without line ends) to the current line: its
// pending time stamp first, then the text, then a scroll request.
void ConsoleModel::pass(std::string_view segment) {
  if (timeCode_ && currentLineNumber() != lastPrefixedLine_) {
    if (!blockTimeTaken_) {
      blockTime_ = clock_();
      blockTimeTaken_ = true;
    }
    const std::string& prefix = prefixAt(blockTime_);
    lastPrefixedLine_ = currentLineNumber();
    if (lines_.lastLength() == 0) {
      lines_.appendToLast(prefix);
    } else {
      lines_.prependToLast(prefix);
    }
  }
  appendWrapped(segment);
  lines_.scrollLineDown();
}

void ConsoleModel::QTelnetDataAvailable(std::string_view Buffer) {
  if (lines_.count() == 0) {
    lines_.add("");
  }
  blockTimeTaken_ = false;
  const std::size_t size = Buffer.size();
  std::size_t start = 0;
  if (size > 0) {
    if (carriageReturnPending_ && Buffer[0] == '\n') {
      start = 1;
    }
    carriageReturnPending_ = false;
  }
  // Next CR and next LF at or after start, each found once per scan.
  std::size_t carriageReturn = find(Buffer, '\r', start);
  std::size_t lineFeed = find(Buffer, '\n', start);
  while (start < size) {
    const std::size_t end = std::min(carriageReturn, lineFeed);
    if (end == std::string_view::npos) {
      pass(Buffer.substr(start));
      break;
    }
    pass(Buffer.substr(start, end - start));
    lines_.add("");
    start = end + 1;
    if (Buffer[end] == '\r') {
      if (start == size) {
        carriageReturnPending_ = true;
      } else if (Buffer[start] == '\n') {
        ++start;
      }
    }
    if (carriageReturn < start) {
      carriageReturn = find(Buffer, '\r', start);
    }
    if (lineFeed < start) {
      lineFeed = find(Buffer, '\n', start);
    }
  }

  const std::uint64_t removedBefore = lines_.removedLeadingLines();
  std::uint64_t trimmed = 0;
  const int keep = std::max(consoleLineLimit_, 0);
  while (lines_.count() > keep) {
    lines_.del(0);
    ++trimmed;
  }
  const std::uint64_t counted = lines_.removedLeadingLines() - removedBefore;
  if (counted < trimmed) {
    uncountedTrims_ += trimmed - counted;
  }

  lines_.caretTo(lines_.textLength() - 1);
  lines_.scrollLineDown();
}

}  // namespace kestrova
