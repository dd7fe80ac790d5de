// The console's line store as it was before the packed store (benchmarks only).
#include "old_console_lines.h"

#include <algorithm>
#include <stdexcept>

#include "text/line_breaks.h"
#include "text/utf8_decoder.h"

namespace kestrova::bench {
namespace {

// Buffers of trimmed lines, each of at most kLargestSpareBuffer bytes and
// together of at most kSpareBytes, are kept for reuse: enough for every line
// of a large received block (a block of 1 MiB holds some 13,000 lines of
// ordinary length), so that a full console takes such a block in without an
// allocation per line.
constexpr std::size_t kSpareBytes = 2 * 1024 * 1024;
constexpr std::size_t kLargestSpareBuffer = 2 * ConsoleLines::kReadLimit;

// What a spare buffer takes of kSpareBytes: its text and its place in the list.
std::size_t SpareCost(const std::string& buffer) { return sizeof(std::string) + buffer.capacity(); }

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

OldMemoryConsoleLines::OldMemoryConsoleLines(std::int64_t capacity) : capacity_(capacity) {}

int OldMemoryConsoleLines::count() const { return count_; }

std::string OldMemoryConsoleLines::get(int index) const {
  const std::string_view whole = text(index);
  return std::string(whole.substr(0, kReadLimit));
}

std::string_view OldMemoryConsoleLines::text(int index) const {
  if (index < 0 || index >= count()) {
    return {};
  }
  return lines_[static_cast<std::size_t>(index)].text;
}

Rgb OldMemoryConsoleLines::color(int index) const {
  if (index < 0 || index >= count()) {
    return kWindowTextColor;
  }
  return lines_[static_cast<std::size_t>(index)].color;
}

void OldMemoryConsoleLines::put(int index, std::string_view text) {
  if (index < 0 || index >= count()) {
    throw std::out_of_range("console line index out of range");
  }
  putIn(index, text, insertEncoding_);
}

// Replaces line index with the first piece of text and inserts each further piece right after the
// one before, all in the replaced line's colour and the given encoding; changed() may then trim
// lines from the front, the new ones among them.
void OldMemoryConsoleLines::putIn(int index, std::string_view text, TextEncoding encoding) {
  const auto at = static_cast<std::size_t>(index);
  const Rgb color = lines_[at].color;
  std::size_t next = at + 1;
  forEachLine(text, [&](std::string_view piece, bool first) {
    if (first) {
      std::string& line = lines_[at].text;
      // Adjusts by the difference in length: a 10-byte line replaced by 4 bytes takes 6 off
      // characters_.
      characters_ += static_cast<std::int64_t>(piece.size()) - static_cast<std::int64_t>(line.size());
      line.assign(piece);
      lines_[at].encoding = encoding;
    } else {
      lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(next), Line{std::string(piece), color, encoding});
      ++count_;
      characters_ += static_cast<std::int64_t>(piece.size());
      ++next;
    }
  });
  changed();
}

// Takes a spare buffer when there is one; assign then fills it within the capacity it kept, so
// short lines need no allocation.
void OldMemoryConsoleLines::pushLine(std::string_view text, Rgb color) {
  if (spareBuffers_.empty()) {
    lines_.push_back(Line{std::string(text), color, insertEncoding_});
  } else {
    // The cost is taken off before the move, since the moved-from string's capacity is unspecified
    // afterwards.
    spareBytes_ -= SpareCost(spareBuffers_.back());
    lines_.push_back(Line{std::move(spareBuffers_.back()), color, insertEncoding_});
    spareBuffers_.pop_back();
    lines_.back().text.assign(text);
  }
  ++count_;
  characters_ += static_cast<std::int64_t>(text.size());
}

void OldMemoryConsoleLines::add(std::string_view text) {
  forEachLine(text, [&](std::string_view piece, bool) { pushLine(piece, insertColor_); });
  changed();
}

void OldMemoryConsoleLines::addLines(std::span<const std::string_view> lines) {
  // An empty span raises no change, as the header promises.
  if (lines.empty()) {
    return;
  }
  for (const std::string_view line : lines) {
    pushLine(line, insertColor_);
  }
  changed();
}

// Cases in order: same encoding, text as is; last line all ASCII, the line takes the insertion
// encoding; text all ASCII, as is; last line UTF-8, text converted into converted; otherwise the
// last line is converted to UTF-8. The returned view may point into converted, so the caller keeps
// it alive until appended.
std::string_view OldMemoryConsoleLines::joinableWithLast(std::string_view text, std::string& converted) {
  Line& last = lines_.back();
  if (last.encoding == insertEncoding_) return text;
  if (IsAscii(last.text)) {
    last.encoding = insertEncoding_;
    return text;
  }
  // ASCII reads the same in both encodings.
  if (IsAscii(text)) return text;
  if (last.encoding == TextEncoding::utf8) {
    AppendLatin1AsUtf8(text, converted);
    return converted;
  }
  std::string whole;
  AppendLatin1AsUtf8(last.text, whole);
  characters_ += static_cast<std::int64_t>(whole.size()) - static_cast<std::int64_t>(last.text.size());
  last.text = std::move(whole);
  last.encoding = TextEncoding::utf8;
  return text;
}

// Joins the first piece onto the last line and pushes each further piece as a line of its own;
// raises no change, that is left to the callers.
void OldMemoryConsoleLines::appendPieces(std::string_view text, Rgb color) {
  forEachLine(text, [&](std::string_view piece, bool first) {
    if (first) {
      std::string converted;
      const std::string_view joined = joinableWithLast(piece, converted);
      lines_.back().text.append(joined);
      characters_ += static_cast<std::int64_t>(joined.size());
    } else {
      pushLine(piece, color);
    }
  });
}

// On an empty store this is add, which raises a change; empty text on a non-empty store raises
// none.
void OldMemoryConsoleLines::appendToLast(std::string_view text) {
  if (lines_.empty()) {
    add(text);
    return;
  }
  if (text.empty()) {
    return;
  }
  appendPieces(text, lines_.back().color);
  changed();
}

// The prefix is made joinable before either branch, so the last line's encoding already fits it
// when putIn is handed that encoding.
void OldMemoryConsoleLines::prependToLast(std::string_view text) {
  if (lines_.empty()) {
    add(text);
    return;
  }
  if (text.empty()) {
    return;
  }
  std::string converted;
  const std::string_view prefix = joinableWithLast(text, converted);
  if (!hasLineBreak(prefix)) {
    lines_.back().text.insert(0, prefix);
    characters_ += static_cast<std::int64_t>(prefix.size());
    changed();
    return;
  }
  // With a line break in the prefix, prefix and old last line are put back as one text, which
  // putIn splits into lines and follows with changed().
  std::string joined(prefix);
  joined += lines_.back().text;
  putIn(count() - 1, joined, lines_.back().encoding);
}

// Callers call it only with lines left. Counting removedLeading_ keeps absolute line numbers valid
// after the front moves.
void OldMemoryConsoleLines::popFront() {
  std::string& text = lines_.front().text;
  characters_ -= static_cast<std::int64_t>(text.size());
  // A buffer is kept only while the total stays within kSpareBytes: at 100 bytes each, some 20,971
  // buffers fit in 2 MiB.
  if (text.capacity() <= kLargestSpareBuffer && spareBytes_ + SpareCost(text) <= kSpareBytes) {
    spareBytes_ += SpareCost(text);
    spareBuffers_.push_back(std::move(text));
  }
  lines_.pop_front();
  --count_;
  ++removedLeading_;
}

// Index 0 goes through popFront, so it counts as a removed leading line and its buffer may be
// reused; lines deleted elsewhere are not counted there.
void OldMemoryConsoleLines::del(int index) {
  if (index < 0 || index >= count()) {
    throw std::out_of_range("console line index out of range");
  }
  const auto at = static_cast<std::size_t>(index);
  if (at == 0) {
    popFront();
  } else {
    characters_ -= static_cast<std::int64_t>(lines_[at].text.size());
    if (at + 1 == lines_.size()) {
      lines_.pop_back();
    } else {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
    }
    --count_;
  }
  changed();
}

void OldMemoryConsoleLines::delLeading(int lines) {
  // Clamped to the lines kept; zero or fewer raise no change.
  const int removed = std::min(lines, count_);
  if (removed <= 0) {
    return;
  }
  for (int i = 0; i < removed; ++i) {
    popFront();
  }
  changed();
}

void OldMemoryConsoleLines::clear() {
  // Every cleared line counts as removed leading, so absolute numbering carries on; spare buffers
  // and the insertion encoding stay as they were.
  removedLeading_ += lines_.size();
  lines_.clear();
  // A cleared console starts afresh: no colour set for earlier text carries over.
  insertColor_ = kWindowTextColor;
  count_ = 0;
  characters_ = 0;
  changed();
}

std::int64_t OldMemoryConsoleLines::textLength() const {
  if (count_ == 0) {
    return 0;
  }
  // Two characters for each break between lines: 3 lines of 80 give 240 + 2 × 2 = 244.
  return characters_ + 2 * (static_cast<std::int64_t>(count_) - 1);
}

void OldMemoryConsoleLines::scrollLineDown() { ++scrollRequests_; }

void OldMemoryConsoleLines::scrollLinesDown(std::uint64_t count) { scrollRequests_ += count; }

void OldMemoryConsoleLines::caretTo(std::int64_t position) {
  const std::int64_t length = textLength();
  // With a length of 244, -5 gives 0 and 300 gives 244.
  caretPosition_ = position < 0 ? 0 : (position > length ? length : position);
}

std::size_t OldMemoryConsoleLines::lastLength() const { return lines_.empty() ? 0 : lines_.back().text.size(); }

std::string OldMemoryConsoleLines::lastLineText() const { return lines_.empty() ? std::string() : lines_.back().text; }

std::uint64_t OldMemoryConsoleLines::removedLeadingLines() const { return removedLeading_; }

void OldMemoryConsoleLines::setInsertColor(Rgb color) { insertColor_ = color; }

Rgb OldMemoryConsoleLines::insertColor() const { return insertColor_; }

TextEncoding OldMemoryConsoleLines::encoding(int index) const {
  if (index < 0 || index >= count()) return insertEncoding_;
  return lines_[static_cast<std::size_t>(index)].encoding;
}

void OldMemoryConsoleLines::setInsertEncoding(TextEncoding encoding) { insertEncoding_ = encoding; }

TextEncoding OldMemoryConsoleLines::insertEncoding() const { return insertEncoding_; }

std::int64_t OldMemoryConsoleLines::capacity() const { return capacity_; }

std::uint64_t OldMemoryConsoleLines::changeCount() const { return changeCount_; }

std::uint64_t OldMemoryConsoleLines::scrollRequests() const { return scrollRequests_; }

std::int64_t OldMemoryConsoleLines::caretPosition() const { return caretPosition_; }

void OldMemoryConsoleLines::setLineLimit(int limit) {
  // A negative limit becomes 0, no limit; lowering it below the lines kept trims them at once
  // through changed(), while raising it raises no change.
  lineLimit_ = std::max(limit, 0);
  if (lineLimit_ > 0 && count_ > lineLimit_) changed();
}

int OldMemoryConsoleLines::lineLimit() const { return lineLimit_; }

// Trims to the line limit first, then to the capacity while more than one line is left, so a
// single line longer than the capacity stays; only then are the change counted and onChange
// called, so listeners see the trimmed store.
void OldMemoryConsoleLines::changed() {
  if (lineLimit_ > 0) {
    while (count_ > lineLimit_) popFront();
  }
  while (textLength() > capacity_ && count_ > 1) {
    popFront();
  }
  ++changeCount_;
  if (onChange) {
    onChange();
  }
}

}  // namespace kestrova::bench
