// The console's receive path: block splitting, time stamps, soft wrap and trimming.
#include "app/console_model.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <sstream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrova {
namespace {

// Bytes of a line that findLineEnd compares itself before it turns to memchr.
constexpr std::size_t kShortScan = 256;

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

// Position of the first CR or LF in text at or after from; npos when none.
// The first bytes are looked at sixteen at a time for both characters where
// the processor offers it, which suits the usual short lines; past them a
// long line is searched with memchr, once for each character.
std::size_t findLineEnd(std::string_view text, std::size_t from) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t at = from;
  const std::size_t nearEnd = std::min(size, from + kShortScan);
#if defined(__SSE2__)
  const __m128i carriageReturn = _mm_set1_epi8('\r');
  const __m128i lineFeed = _mm_set1_epi8('\n');
  for (; at + 16 <= nearEnd; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const int hits =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, carriageReturn), _mm_cmpeq_epi8(chunk, lineFeed)));
    if (hits != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
    }
  }
#endif
  for (; at < nearEnd; ++at) {
    if (data[at] == '\r' || data[at] == '\n') {
      return at;
    }
  }
  if (at >= size) {
    return std::string_view::npos;
  }
  const auto* const carriageReturnHit = static_cast<const char*>(std::memchr(data + at, '\r', size - at));
  // A line feed counts only before that carriage return.
  const std::size_t lineFeedSpan =
      carriageReturnHit == nullptr ? size - at : static_cast<std::size_t>(carriageReturnHit - (data + at));
  const auto* const lineFeedHit = static_cast<const char*>(std::memchr(data + at, '\n', lineFeedSpan));
  const char* const hit = lineFeedHit != nullptr ? lineFeedHit : carriageReturnHit;
  return hit == nullptr ? std::string_view::npos : static_cast<std::size_t>(hit - data);
}

}  // namespace

ConsoleModel::ConsoleModel(ConsoleLines& lines, Clock clock, TimeCodeFormat format)
    : lines_(lines), clock_(std::move(clock)), format_(format), timeLocale_(userTimeLocale()) {
  if (!clock_) {
    clock_ = [] { return std::chrono::system_clock::now(); };
  }
  stampedLines_.reserve(kStampedLinesReserve);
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
    const std::string& prefix = blockPrefix();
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

const std::string& ConsoleModel::blockPrefix() {
  if (!blockTimeTaken_) {
    blockTime_ = clock_();
    blockTimeTaken_ = true;
  }
  return prefixAt(blockTime_);
}

bool ConsoleModel::collectNewLine(std::string_view segment) {
  if (!timeCode_) {
    if (segment.size() > kMaxLineLength) {
      return false;
    }
    newLines_.push_back(segment);
  } else {
    const std::string& prefix = blockPrefix();
    const std::size_t length = prefix.size() + segment.size();
    if (length > kMaxLineLength) {
      return false;
    }
    // The views of collected lines point into stampedLines_: it must not
    // grow while they wait.
    if (stampedLines_.capacity() - stampedLines_.size() < length) {
      addNewLines();
    }
    const std::size_t at = stampedLines_.size();
    stampedLines_.append(prefix).append(segment);
    newLines_.emplace_back(stampedLines_.data() + at, length);
    lastStampedNewLine_ = newLines_.size();
  }
  ++newLineScrolls_;
  if (newLines_.size() >= kNewLinesBatch) {
    addNewLines();
  }
  return true;
}

void ConsoleModel::addNewLines() {
  if (!newLines_.empty()) {
    lines_.addLines(newLines_);
    if (lastStampedNewLine_ > 0) {
      // The stamped line is the last one added, or the one before the empty
      // line that a line end at the end of the block left.
      lastPrefixedLine_ = currentLineNumber() - (newLines_.size() - lastStampedNewLine_);
      lastStampedNewLine_ = 0;
    }
    newLines_.clear();
    stampedLines_.clear();
  }
  for (; newLineScrolls_ > 0; --newLineScrolls_) {
    lines_.scrollLineDown();
  }
}

void ConsoleModel::QTelnetDataAvailable(std::string_view Buffer) {
  if (lines_.count() == 0) {
    lines_.add("");
  }
  blockTimeTaken_ = false;
  // Left from a block whose handling raised: views into a block that is gone.
  newLines_.clear();
  stampedLines_.clear();
  lastStampedNewLine_ = 0;
  newLineScrolls_ = 0;
  const std::size_t size = Buffer.size();
  std::size_t start = 0;
  if (size > 0) {
    if (carriageReturnPending_ && Buffer[0] == '\n') {
      start = 1;
    }
    carriageReturnPending_ = false;
  }
  // A line end was passed and the line it starts is not in the list yet. Such
  // lines are collected in newLines_ and added together, as long as each is
  // only its segment, with the block's time stamp in front when the flag is
  // set, and needs no soft wrap.
  bool lineOwed = false;
  while (start < size) {
    const std::size_t end = findLineEnd(Buffer, start);
    const std::string_view segment =
        end == std::string_view::npos ? Buffer.substr(start) : Buffer.substr(start, end - start);
    if (!lineOwed || !collectNewLine(segment)) {
      if (lineOwed) {
        addNewLines();
        lines_.add("");
      }
      pass(segment);
    }
    lineOwed = false;
    if (end == std::string_view::npos) {
      break;
    }
    lineOwed = true;
    start = end + 1;
    if (Buffer[end] == '\r') {
      if (start == size) {
        carriageReturnPending_ = true;
      } else if (Buffer[start] == '\n') {
        ++start;
      }
    }
  }
  if (lineOwed) {
    // The block ended with a line end: an empty current line, not yet
    // scrolled to and not yet stamped.
    newLines_.push_back({});
  }
  addNewLines();

  const std::uint64_t removedBefore = lines_.removedLeadingLines();
  const int excess = lines_.count() - std::max(consoleLineLimit_, 0);
  if (excess > 0) {
    lines_.delLeading(excess);
    const std::uint64_t counted = lines_.removedLeadingLines() - removedBefore;
    const auto trimmed = static_cast<std::uint64_t>(excess);
    if (counted < trimmed) {
      uncountedTrims_ += trimmed - counted;
    }
  }

  lines_.caretTo(lines_.textLength() - 1);
  lines_.scrollLineDown();
}

}  // namespace kestrova
