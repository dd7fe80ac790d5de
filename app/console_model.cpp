// The console's receive path: block splitting, time stamps, soft wrap and trimming.
#include "app/console_model.h"

#include <algorithm>
#include <ctime>
#include <locale>
#include <utility>

#include "app/time_stamp.h"

namespace kestrova {
namespace {

std::locale userTimeLocale() {
  try {
    return std::locale("");
  } catch (const std::runtime_error&) {
    // The environment names a locale this system does not have.
    return std::locale::classic();
  }
}

}  // namespace

ConsoleModel::ConsoleModel(ConsoleLines& lines, Clock clock, TimeCodeFormat format)
    : lines_(lines),
      clock_(std::move(clock)),
      timeFormat_(format == TimeCodeFormat::userLocale ? TimeOfDayFormat::FromLocale(userTimeLocale())
                                                       : TimeOfDayFormat()) {
  if (!clock_) {
    clock_ = [] { return std::chrono::system_clock::now(); };
  }
  stampedLines_.reserve(kStampedLinesReserve);
}

void ConsoleModel::CheckBoxTimeCodeClick(bool checked) { timeCode_ = checked; }

void ConsoleModel::startNewText() { lineSplitter_.startNewStream(); }

void ConsoleModel::endOpenLine() {
  if (openLine_) lineEnded();
  openLine_ = false;
}

void ConsoleModel::lineEnded() {
  endPassedPartsLine();
  if (partsLine_ != 0) {
    // The line's text went to onLinePart as it came.
    partsLine_ = 0;
    if (onLineEnded) onLineEnded({});
    return;
  }
  if (onLineEnded) onLineEnded(lines_.lastLineText());
}

void ConsoleModel::endPassedPartsLine() {
  if (partsLine_ == 0 || partsLine_ == currentLineNumber()) return;
  partsLine_ = 0;
  if (onLineEnded) onLineEnded({});
}

void ConsoleModel::setKeepSequences(bool keep) { keepSequences_ = keep; }

void ConsoleModel::setLineWrap(LineWrap wrap) {
  maxLineLength_ = wrap == LineWrap::soft ? kMaxLineLength : std::string_view::npos;
}

bool ConsoleModel::timeCode() const { return timeCode_; }

int ConsoleModel::consoleLineLimit() const { return consoleLineLimit_; }

void ConsoleModel::setConsoleLineLimit(int limit) {
  consoleLineLimit_ = limit;
  // The store holds to the limit also for what others add between blocks
  // (messages), and in the middle of a block.
  lines_.setLineLimit(limit);
}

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
  cachedPrefix_ = timeFormat_.Format(LocalTime(static_cast<std::time_t>(second))) + ": ";
  cachedSecond_ = second;
  prefixCached_ = true;
  return cachedPrefix_;
}

void ConsoleModel::appendWhole(std::string_view segment) {
  endPassedPartsLine();
  lines_.appendToLast(segment);
  if (partsLine_ == 0) {
    if (lines_.lastLength() <= kMaxLineLength || (onLineEnded && !onLinePart)) return;
    partsLine_ = currentLineNumber();
    if (onLinePart) onLinePart(lines_.lastLineText());
  } else if (onLinePart) {
    onLinePart(segment);
  }
  lines_.settleLast();
}

void ConsoleModel::appendWrapped(std::string_view segment) {
  if (segment.empty()) {
    return;
  }
  if (maxLineLength_ == std::string_view::npos) {
    appendWhole(segment);
    return;
  }
  std::size_t length = lines_.lastLength();
  while (!segment.empty()) {
    if (length >= maxLineLength_) {
      lineEnded();
      lines_.appendToLast("\n");
      lastPrefixedLine_ = currentLineNumber();
      length = 0;
    }
    std::string_view part = segment.substr(0, maxLineLength_ - length);
    if (keepSequences_ && part.size() < segment.size()) {
      // Back off to the start of a sequence the cut would split (at most
      // three continuation bytes); the sequence goes to the next line.
      std::size_t cut = part.size();
      while (cut > 0 && part.size() - cut < 3 && (static_cast<unsigned char>(segment[cut]) & 0xC0) == 0x80) --cut;
      if ((static_cast<unsigned char>(segment[cut]) & 0xC0) != 0x80) part = part.substr(0, cut);
      if (part.empty()) {
        length = maxLineLength_;
        continue;
      }
    }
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

bool ConsoleModel::collectStampedLine(std::string_view segment) {
  const std::string& prefix = blockPrefix();
  const std::size_t length = prefix.size() + segment.size();
  if (length > maxLineLength_) {
    return false;
  }
  // The views of collected lines point into stampedLines_: it must not
  // grow while they wait. Each line is followed by LF there, so that the
  // ended ones are one text for onLinesEnded.
  if (stampedLines_.capacity() - stampedLines_.size() < length + 1) {
    addNewLines();
  }
  const std::size_t at = stampedLines_.size();
  stampedLines_.append(prefix).append(segment).push_back('\n');
  newLines_.emplace_back(stampedLines_.data() + at, length);
  lastStampedNewLine_ = newLines_.size();
  return true;
}

// Inline: a flood of short lines passes here once per line.
inline bool ConsoleModel::collectNewLine(std::string_view segment, bool ended, const char* runEnd) {
  if (timeCode_) {
    if (!collectStampedLine(segment)) return false;
    runEnd = stampedLines_.data() + stampedLines_.size();
  } else {
    if (segment.size() > maxLineLength_) return false;
    newLines_.push_back(segment);
  }
  ++newLineScrolls_;
  if (ended) {
    if (onLinesEnded) {
      ++endedNewLines_;
      endedRunEnd_ = runEnd;
    } else if (onLineEnded) {
      onLineEnded(newLines_.back());
    }
  }
  if (newLines_.size() >= kNewLinesBatch) {
    addNewLines();
  }
  return true;
}

void ConsoleModel::addNewLines() {
  if (endedNewLines_ > 0) {
    // The ended lines come first in newLines_ and follow each other with
    // their breaks between them.
    const char* const runStart = newLines_.front().data();
    const std::size_t count = std::exchange(endedNewLines_, 0);
    onLinesEnded(std::string_view(runStart, static_cast<std::size_t>(endedRunEnd_ - runStart)), count);
  }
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
  if (newLineScrolls_ > 0) lines_.scrollLinesDown(std::exchange(newLineScrolls_, 0));
}

void ConsoleModel::addEndedLines() {
  const std::string_view run = lineSplitter_.takeEndedLines();
  if (run.empty()) return;
  // Lines collected before come first.
  addNewLines();
  std::size_t count = 0;
  try {
    count = lines_.addEndedLines(run);
  } catch (...) {
    // The list took the lines in part at most; they were received all the same.
    if (onLinesEnded) {
      std::size_t pieces = 0;
      forEachLine(run, [&](std::string_view, bool) { ++pieces; });
      onLinesEnded(run, pieces - 1);
    }
    throw;
  }
  if (onLinesEnded) onLinesEnded(run, count);
  newLineScrolls_ += count;
}

void ConsoleModel::QTelnetDataAvailable(std::string_view Buffer) {
  if (lines_.count() == 0) {
    lines_.add("");
  }
  endPassedPartsLine();
  blockTimeTaken_ = false;
  // Left from a block whose handling raised: views into a block that is gone.
  newLines_.clear();
  stampedLines_.clear();
  lastStampedNewLine_ = 0;
  endedNewLines_ = 0;
  newLineScrolls_ = 0;
  // A line end was passed and the line it starts is not in the list yet. Such
  // lines are collected in newLines_ and added together, as long as each is
  // only its segment, with the block's time stamp in front when the flag is
  // set, and needs no soft wrap.
  bool lineOwed = false;
  // Lines that each only become a line of the list, told (if at all) to
  // onLinesEnded as one run, go to the list together once a line is owed.
  const bool wholeRuns = !timeCode_ && maxLineLength_ == std::string_view::npos && (onLinesEnded || !onLineEnded);
  lineSplitter_.begin(Buffer);
  std::string_view segment;
  bool ended = false;
  while (lineSplitter_.next(segment, ended)) {
    if (!lineOwed || !collectNewLine(segment, ended, Buffer.data() + lineSplitter_.position())) {
      if (lineOwed) {
        addNewLines();
        lines_.add("");
      }
      pass(segment);
      if (ended) lineEnded();
    }
    openLine_ = !ended;
    lineOwed = ended;
    if (lineOwed && wholeRuns) addEndedLines();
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
