// The console's line list: default continuation operations and the in-memory store.
#include "app/console_lines.h"

#include <algorithm>
#include <stdexcept>

#include "text/line_breaks.h"
#include "text/utf8_decoder.h"

namespace kestrova {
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

std::string ConsoleLines::lastLineText() const { return count() == 0 ? std::string() : get(count() - 1); }

void ConsoleLines::scrollLinesDown(std::uint64_t count) {
  for (; count > 0; --count) scrollLineDown();
}

std::size_t ConsoleLines::lastLength() const {
  const int lines = count();
  return lines == 0 ? 0 : get(lines - 1).size();
}

void ConsoleLines::appendToLast(std::string_view text) {
  if (count() == 0) {
    add(text);
    return;
  }
  const int last = count() - 1;
  put(last, get(last).append(text));
}

void ConsoleLines::prependToLast(std::string_view text) {
  if (count() == 0) {
    add(text);
    return;
  }
  const int last = count() - 1;
  std::string joined(text);
  joined += get(last);
  put(last, joined);
}

std::uint64_t ConsoleLines::removedLeadingLines() const { return 0; }

void ConsoleLines::settleLast() {}
void ConsoleLines::setLineLimit(int) {}

void ConsoleLines::addLines(std::span<const std::string_view> lines) {
  for (const std::string_view line : lines) {
    add(line);
  }
}

void ConsoleLines::delLeading(int lines) {
  for (int i = 0; i < lines && count() > 0; ++i) {
    del(0);
  }
}

std::size_t ConsoleLines::addEndedLines(std::string_view text) {
  std::vector<std::string_view> lines;
  forEachLine(text, [&](std::string_view line, bool) { lines.push_back(line); });
  // The empty piece after the last break is not a line of text.
  lines.pop_back();
  addLines(lines);
  return lines.size();
}

MemoryConsoleLines::MemoryConsoleLines(std::int64_t capacity) : capacity_(capacity) {}

int MemoryConsoleLines::count() const { return count_; }

std::string MemoryConsoleLines::get(int index) const {
  const std::string_view whole = text(index);
  return std::string(whole.substr(0, kReadLimit));
}

std::string_view MemoryConsoleLines::text(int index) const {
  if (index < 0 || index >= count()) {
    return {};
  }
  return lines_[static_cast<std::size_t>(index)].text;
}

Rgb MemoryConsoleLines::color(int index) const {
  if (index < 0 || index >= count()) {
    return kWindowTextColor;
  }
  return lines_[static_cast<std::size_t>(index)].color;
}

void MemoryConsoleLines::setColor(int index, Rgb color) {
  if (index < 0 || index >= count()) return;
  Rgb& current = lines_[static_cast<std::size_t>(index)].color;
  if (current == color) return;
  current = color;
  changed();
}

void MemoryConsoleLines::put(int index, std::string_view text) {
  if (index < 0 || index >= count()) {
    throw std::out_of_range("console line index out of range");
  }
  putIn(index, text, insertEncoding_);
}

void MemoryConsoleLines::putIn(int index, std::string_view text, TextEncoding encoding) {
  const auto at = static_cast<std::size_t>(index);
  const Rgb color = lines_[at].color;
  std::size_t next = at + 1;
  forEachLine(text, [&](std::string_view piece, bool first) {
    if (first) {
      std::string& line = lines_[at].text;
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

void MemoryConsoleLines::pushLine(std::string_view text, Rgb color) {
  if (spareBuffers_.empty()) {
    lines_.push_back(Line{std::string(text), color, insertEncoding_});
  } else {
    spareBytes_ -= SpareCost(spareBuffers_.back());
    lines_.push_back(Line{std::move(spareBuffers_.back()), color, insertEncoding_});
    spareBuffers_.pop_back();
    lines_.back().text.assign(text);
  }
  ++count_;
  characters_ += static_cast<std::int64_t>(text.size());
}

void MemoryConsoleLines::add(std::string_view text) {
  forEachLine(text, [&](std::string_view piece, bool) { pushLine(piece, insertColor_); });
  changed();
}

void MemoryConsoleLines::addLines(std::span<const std::string_view> lines) {
  if (lines.empty()) {
    return;
  }
  for (const std::string_view line : lines) {
    pushLine(line, insertColor_);
  }
  changed();
}

std::string_view MemoryConsoleLines::joinableWithLast(std::string_view text, std::string& converted) {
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

void MemoryConsoleLines::appendPieces(std::string_view text, Rgb color) {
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

void MemoryConsoleLines::appendToLast(std::string_view text) {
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

void MemoryConsoleLines::prependToLast(std::string_view text) {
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
  std::string joined(prefix);
  joined += lines_.back().text;
  putIn(count() - 1, joined, lines_.back().encoding);
}

void MemoryConsoleLines::popFront() {
  std::string& text = lines_.front().text;
  characters_ -= static_cast<std::int64_t>(text.size());
  if (text.capacity() <= kLargestSpareBuffer && spareBytes_ + SpareCost(text) <= kSpareBytes) {
    spareBytes_ += SpareCost(text);
    spareBuffers_.push_back(std::move(text));
  }
  lines_.pop_front();
  --count_;
  ++removedLeading_;
}

void MemoryConsoleLines::del(int index) {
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

void MemoryConsoleLines::delLeading(int lines) {
  const int removed = std::min(lines, count_);
  if (removed <= 0) {
    return;
  }
  for (int i = 0; i < removed; ++i) {
    popFront();
  }
  changed();
}

void MemoryConsoleLines::clear() {
  removedLeading_ += lines_.size();
  lines_.clear();
  // A cleared console starts afresh: no colour set for earlier text carries over.
  insertColor_ = kWindowTextColor;
  count_ = 0;
  characters_ = 0;
  changed();
}

std::int64_t MemoryConsoleLines::textLength() const {
  if (count_ == 0) {
    return 0;
  }
  return characters_ + 2 * (static_cast<std::int64_t>(count_) - 1);
}

void MemoryConsoleLines::scrollLineDown() { ++scrollRequests_; }

void MemoryConsoleLines::scrollLinesDown(std::uint64_t count) { scrollRequests_ += count; }

void MemoryConsoleLines::caretTo(std::int64_t position) {
  const std::int64_t length = textLength();
  caretPosition_ = position < 0 ? 0 : (position > length ? length : position);
}

std::size_t MemoryConsoleLines::lastLength() const { return lines_.empty() ? 0 : lines_.back().text.size(); }

std::string MemoryConsoleLines::lastLineText() const { return lines_.empty() ? std::string() : lines_.back().text; }

std::uint64_t MemoryConsoleLines::removedLeadingLines() const { return removedLeading_; }

void MemoryConsoleLines::setInsertColor(Rgb color) { insertColor_ = color; }

Rgb MemoryConsoleLines::insertColor() const { return insertColor_; }

TextEncoding MemoryConsoleLines::encoding(int index) const {
  if (index < 0 || index >= count()) return insertEncoding_;
  return lines_[static_cast<std::size_t>(index)].encoding;
}

void MemoryConsoleLines::setInsertEncoding(TextEncoding encoding) { insertEncoding_ = encoding; }

TextEncoding MemoryConsoleLines::insertEncoding() const { return insertEncoding_; }

std::int64_t MemoryConsoleLines::capacity() const { return capacity_; }

std::uint64_t MemoryConsoleLines::changeCount() const { return changeCount_; }

std::uint64_t MemoryConsoleLines::scrollRequests() const { return scrollRequests_; }

std::int64_t MemoryConsoleLines::caretPosition() const { return caretPosition_; }

void MemoryConsoleLines::setLineLimit(int limit) {
  lineLimit_ = std::max(limit, 0);
  if (lineLimit_ > 0 && count_ > lineLimit_) changed();
}

int MemoryConsoleLines::lineLimit() const { return lineLimit_; }

void MemoryConsoleLines::changed() {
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

std::string bytesLabelText(const ConsoleLines& lines) { return "Bytes: " + std::to_string(lines.textLength()); }

std::string linesLabelText(const ConsoleLines& lines) { return "Lines: " + std::to_string(lines.count()); }

}  // namespace kestrova
