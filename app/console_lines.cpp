// The console's line list: default continuation operations and the in-memory store.
#include "app/console_lines.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "text/line_breaks.h"
#include "text/utf8_decoder.h"

namespace kestrova {
namespace {

// Bytes below 0x80 are the same character in Latin-1 and UTF-8, so ASCII-only text joins a line of
// either encoding unchanged.
bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// This default works through get, so for a line longer than kReadLimit it returns only the first
// kReadLimit characters.
std::string ConsoleLines::lastLineText() const { return count() == 0 ? std::string() : get(count() - 1); }

void ConsoleLines::scrollLinesDown(std::uint64_t count) {
  // The default makes one scrollLineDown call per line; MemoryConsoleLines adds count in one step
  // instead.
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
  // get returns a copy, so the append works on a temporary. put then splits that temporary at any
  // breaks in text.
  put(last, get(last).append(text));
}

void ConsoleLines::prependToLast(std::string_view text) {
  if (count() == 0) {
    add(text);
    return;
  }
  const int last = count() - 1;
  // Building prefix plus line before put lets breaks in text split the result. Example: "a\nb" in
  // front of "c" gives the lines "a" and "bc".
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
  // The loop stops when the list runs out, so asking for more lines than it holds removes them all
  // without del raising.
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

namespace {

// The encoding is stored as one byte, which keeps Entry at 16 bytes: three 4-byte fields, 3 colour
// bytes and 1 encoding byte.
std::uint8_t EncodingCode(TextEncoding encoding) { return static_cast<std::uint8_t>(encoding); }
TextEncoding EncodingOf(std::uint8_t code) { return static_cast<TextEncoding>(code); }

// The longest text a line table entry holds: 4 GiB - 1 bytes. Only a last
// line kept whole (no soft wrap) in a 64-bit process can grow past it; it
// keeps its first this many bytes once a line follows it.
constexpr std::size_t kLongestStoredLine = std::numeric_limits<std::uint32_t>::max();

}  // namespace

int MemoryConsoleLines::count() const { return count_; }

std::string MemoryConsoleLines::get(int index) const {
  const std::string_view whole = text(index);
  // The text is cut to kReadLimit to meet the ConsoleLines contract; text() gives the whole line.
  return std::string(whole.substr(0, kReadLimit));
}

std::string_view MemoryConsoleLines::text(int index) const {
  // An empty text still points somewhere: readers hand its data to memchr
  // and the like, which must not get a null pointer.
  static constexpr char kNothing[] = "";
  if (index < 0 || index >= count_) {
    return {kNothing, 0};
  }
  // The open last line lives in last_, and its entry's length is 0 then. This case must therefore
  // be checked before the entry is read.
  if (lastOpen_ && index == count_ - 1) return last_;
  const Entry& line = entry(index);
  // An empty line has block 0, which may name a block already freed. It is answered before blocks_
  // is indexed.
  if (line.length == 0) return {kNothing, 0};
  // Block numbers only grow, and subtracting firstBlock_ turns a number into an index. Example:
  // with firstBlock_ 5, block 7 is blocks_[2].
  const Block& block = blocks_[static_cast<std::uint32_t>(line.block - firstBlock_)];
  return {block.bytes.get() + line.offset, line.length};
}

Rgb MemoryConsoleLines::color(int index) const {
  if (index < 0 || index >= count_) {
    return kWindowTextColor;
  }
  return entry(index).color;
}

void MemoryConsoleLines::setColor(int index, Rgb color) {
  if (index < 0 || index >= count_) return;
  Rgb& current = entry(index).color;
  // An unchanged colour raises no change, so changeCount and onChange move only on a real change.
  if (current == color) return;
  current = color;
  changed();
}

void MemoryConsoleLines::store(Entry& line, std::string_view text) {
  // Empty text takes no room and is counted in no block, which matches release skipping length 0.
  if (text.empty()) {
    line.block = 0;
    line.offset = 0;
    line.length = 0;
    return;
  }
  // The caller has counted the whole text, so characters_ gives back the cut-off bytes to stay the
  // sum of what is kept.
  if (text.size() > kLongestStoredLine) {
    characters_ -= static_cast<std::int64_t>(text.size() - kLongestStoredLine);
    text = text.substr(0, kLongestStoredLine);
  }
  const auto length = static_cast<std::uint32_t>(text.size());
  // A line never spans two blocks: a new block opens when the current one lacks room. Example:
  // with 1048000 bytes of 1048576 used, only 576 are left, so a 1000-byte line opens a new block.
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < length) {
    Block block;
    if (length <= kBlockBytes) {
      block.size = static_cast<std::uint32_t>(kBlockBytes);
      // The spare block has kBlockBytes, so it is reused only for a standard block.
      // make_unique_for_overwrite skips zeroing bytes that memcpy fills anyway.
      block.bytes = spareBlock_ ? std::move(spareBlock_) : std::make_unique_for_overwrite<char[]>(kBlockBytes);
    } else {
      // A longer line gets a block of exactly its size. That block is full at once, so the next
      // line opens another.
      block.size = length;
      block.bytes = std::make_unique_for_overwrite<char[]>(length);
    }
    blocks_.push_back(std::move(block));
  }
  Block& block = blocks_.back();
  std::memcpy(block.bytes.get() + block.used, text.data(), length);
  line.block = firstBlock_ + static_cast<std::uint32_t>(blocks_.size() - 1);
  line.offset = block.used;
  line.length = length;
  block.used += length;
  ++block.lines;
}

void MemoryConsoleLines::release(const Entry& line) {
  // The bytes stay where they are until their block goes: a view of them
  // handed out in the same change stays good.
  if (line.length == 0) return;
  // Only the count drops here. freeLeadingBlocks frees the block later, once it and every block
  // before it hold no line.
  --blocks_[static_cast<std::uint32_t>(line.block - firstBlock_)].lines;
}

void MemoryConsoleLines::freeLeadingBlocks() {
  // Only front blocks go, so a block emptied in the middle waits. Later lines' block numbers stay
  // valid because firstBlock_ grows along with the removal.
  while (!blocks_.empty() && blocks_.front().lines == 0) {
    Block& block = blocks_.front();
    // At most one standard block is kept as spare; larger blocks are freed.
    if (block.size == kBlockBytes && !spareBlock_) spareBlock_ = std::move(block.bytes);
    blocks_.pop_front();
    ++firstBlock_;
  }
}

std::string& MemoryConsoleLines::openLast() {
  if (!lastOpen_) {
    Entry& line = entries_.back();
    // The text is copied before release. Length 0 then marks the entry as holding nothing in the
    // blocks, as text() expects.
    last_.assign(text(count_ - 1));
    release(line);
    line.length = 0;
    lastOpen_ = true;
  }
  return last_;
}

void MemoryConsoleLines::closeLast() {
  if (!lastOpen_) return;
  // last_ keeps its text: a text being added may be a view of it.
  store(entries_.back(), last_);
  lastOpen_ = false;
}

void MemoryConsoleLines::put(int index, std::string_view text) {
  if (index < 0 || index >= count()) {
    throw std::out_of_range("console line index out of range");
  }
  putIn(index, text, insertEncoding_);
}

void MemoryConsoleLines::putIn(int index, std::string_view text, TextEncoding encoding) {
  // Lines split off the text keep the replaced line's colour.
  const Rgb color = entry(index).color;
  int next = index + 1;
  // The first piece replaces line index. Later pieces become new open last lines when index was
  // last; otherwise they are inserted after index and stored at once.
  forEachLine(text, [&](std::string_view piece, bool first) {
    if (first) {
      if (index == count_ - 1) {
        std::string& line = openLast();
        // characters_ moves by the length difference. Example: replacing 10 characters with 4
        // lowers it by 6.
        characters_ += static_cast<std::int64_t>(piece.size()) - static_cast<std::int64_t>(line.size());
        line.assign(piece);
      } else {
        Entry& line = entry(index);
        characters_ += static_cast<std::int64_t>(piece.size()) - static_cast<std::int64_t>(line.length);
        release(line);
        store(line, piece);
      }
      entry(index).encoding = EncodingCode(encoding);
    } else if (next == count_) {
      pushLine(piece, color, encoding);
      ++next;
    } else {
      Entry line{0, 0, 0, color, EncodingCode(encoding)};
      characters_ += static_cast<std::int64_t>(piece.size());
      store(line, piece);
      entries_.insert(entries_.begin() + next, line);
      ++count_;
      ++next;
    }
  });
  changed();
}

void MemoryConsoleLines::pushLine(std::string_view text, Rgb color, TextEncoding encoding) {
  closeLast();
  entries_.push_back(Entry{0, 0, 0, color, EncodingCode(encoding)});
  // Here assign would keep the large capacity. Building fresh first reads text before last_
  // changes, and the swap frees the old buffer.
  if (last_.capacity() > kBlockBytes && text.size() <= kBlockBytes) {
    // A very long line went before: its buffer goes (text may be a view of it).
    std::string fresh(text);
    last_.swap(fresh);
  } else {
    last_.assign(text);
  }
  lastOpen_ = true;
  ++count_;
  characters_ += static_cast<std::int64_t>(text.size());
}

void MemoryConsoleLines::pushEndedLine(std::string_view text, Rgb color) {
  // The line goes straight into the blocks without passing through last_. Its callers close the
  // last line before calling it.
  entries_.push_back(Entry{0, 0, 0, color, EncodingCode(insertEncoding_)});
  characters_ += static_cast<std::int64_t>(text.size());
  store(entries_.back(), text);
  ++count_;
}

void MemoryConsoleLines::add(std::string_view text) {
  // Every piece, the first included, becomes a new line, and all of them share one change.
  forEachLine(text, [&](std::string_view piece, bool) { pushLine(piece, insertColor_, insertEncoding_); });
  changed();
}

void MemoryConsoleLines::addLines(std::span<const std::string_view> lines) {
  if (lines.empty()) {
    return;
  }
  closeLast();
  // All lines but the final one are stored at once; the final one stays open as the current line.
  for (const std::string_view line : lines.first(lines.size() - 1)) {
    pushEndedLine(line, insertColor_);
  }
  pushLine(lines.back(), insertColor_, insertEncoding_);
  changed();
}

std::size_t MemoryConsoleLines::addEndedLines(std::string_view text) {
  // Empty text adds nothing and raises no change.
  if (text.empty()) return 0;
  closeLast();
  LineBreakFinder breaks(text);
  std::size_t added = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = breaks.next(start);
    if (end == std::string_view::npos) {
      // Text that does not end with a break, against the rule: its rest is
      // the last line all the same.
      pushLine(text.substr(start), insertColor_, insertEncoding_);
      ++added;
      break;
    }
    const std::size_t after = end + lineBreakLength(text, end);
    const std::string_view line = text.substr(start, end - start);
    ++added;
    // The break that reaches the end of text ends the final line, which stays open. Example: for
    // "ab\r\ncd\n", "ab" is stored, "cd" stays open, and 2 is returned.
    if (after >= text.size()) {
      pushLine(line, insertColor_, insertEncoding_);
      break;
    }
    pushEndedLine(line, insertColor_);
    start = after;
  }
  changed();
  return added;
}

std::string_view MemoryConsoleLines::joinableWithLast(std::string_view text, std::string& converted) {
  Entry& last = entries_.back();
  if (EncodingOf(last.encoding) == insertEncoding_) return text;
  std::string& line = openLast();
  // An ASCII-only line reads the same in the insertion encoding, so only its label changes.
  if (IsAscii(line)) {
    last.encoding = EncodingCode(insertEncoding_);
    return text;
  }
  // ASCII reads the same in both encodings.
  if (IsAscii(text)) return text;
  // The line is UTF-8 and the text Latin-1, so only the new text is converted. The returned view
  // points into converted, which the caller must keep alive.
  if (EncodingOf(last.encoding) == TextEncoding::utf8) {
    AppendLatin1AsUtf8(text, converted);
    return converted;
  }
  // The line is Latin-1 and the text UTF-8, so the whole line is converted and relabelled.
  // characters_ grows by the added bytes. Example: Latin-1 "é" (1 byte) becomes 2 bytes, so
  // characters_ rises by 1.
  std::string whole;
  AppendLatin1AsUtf8(line, whole);
  characters_ += static_cast<std::int64_t>(whole.size()) - static_cast<std::int64_t>(line.size());
  line = std::move(whole);
  last.encoding = EncodingCode(TextEncoding::utf8);
  return text;
}

void MemoryConsoleLines::appendPieces(std::string_view text, Rgb color) {
  // Only the first piece joins the last line. Pieces after breaks become new lines with the given
  // colour in the insertion encoding.
  forEachLine(text, [&](std::string_view piece, bool first) {
    if (first) {
      std::string converted;
      const std::string_view joined = joinableWithLast(piece, converted);
      // joinableWithLast may already have opened and rewritten the line, so openLast is called
      // after it.
      openLast().append(joined);
      characters_ += static_cast<std::int64_t>(joined.size());
    } else {
      pushLine(piece, color, insertEncoding_);
    }
  });
}

void MemoryConsoleLines::appendToLast(std::string_view text) {
  if (count_ == 0) {
    add(text);
    return;
  }
  if (text.empty()) {
    return;
  }
  // Lines split off take the colour of the line being continued.
  appendPieces(text, entries_.back().color);
  changed();
}

void MemoryConsoleLines::prependToLast(std::string_view text) {
  if (count_ == 0) {
    add(text);
    return;
  }
  if (text.empty()) {
    return;
  }
  std::string converted;
  const std::string_view prefix = joinableWithLast(text, converted);
  // Without a break, the prefix goes straight into last_. With one, the joined text goes back
  // through putIn so that it splits.
  if (!hasLineBreak(prefix)) {
    openLast().insert(0, prefix);
    characters_ += static_cast<std::int64_t>(prefix.size());
    changed();
    return;
  }
  std::string joined(prefix);
  joined += MemoryConsoleLines::text(count_ - 1);
  // The prefix is already in the line's encoding, which joinableWithLast may just have changed.
  // putIn therefore uses that encoding, not the insertion encoding.
  putIn(count_ - 1, joined, EncodingOf(entries_.back().encoding));
}

void MemoryConsoleLines::popFront() {
  // A lone open line lives only in last_, with entry length 0, so it is counted off last_.
  if (count_ == 1 && lastOpen_) {
    characters_ -= static_cast<std::int64_t>(last_.size());
    last_.clear();
    lastOpen_ = false;
  } else {
    const Entry& line = entries_.front();
    characters_ -= static_cast<std::int64_t>(line.length);
    // removedLeading_ counts every line leaving at the front, for removedLeadingLines.
    release(line);
  }
  entries_.pop_front();
  --count_;
  ++removedLeading_;
}

void MemoryConsoleLines::del(int index) {
  if (index < 0 || index >= count()) {
    throw std::out_of_range("console line index out of range");
  }
  if (index == 0) {
    popFront();
  } else if (index == count_ - 1) {
    // text() covers both the open and the stored case, so characters_ drops before the entry goes.
    characters_ -= static_cast<std::int64_t>(text(index).size());
    if (lastOpen_) {
      // The open line holds nothing in the blocks, so there is nothing to release.
      lastOpen_ = false;
    } else {
      release(entries_.back());
    }
    entries_.pop_back();
    --count_;
  } else {
    const Entry& line = entry(index);
    characters_ -= static_cast<std::int64_t>(line.length);
    release(line);
    entries_.erase(entries_.begin() + index);
    --count_;
  }
  changed();
}

void MemoryConsoleLines::delLeading(int lines) {
  // Asking for more lines than are held removes them all. Zero or a negative number removes none
  // and raises no change.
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
  removedLeading_ += static_cast<std::uint64_t>(count_);
  entries_.clear();
  entries_.shrink_to_fit();
  // One standard block survives as spare, so the next text needs no fresh allocation.
  for (Block& block : blocks_) {
    if (block.size == kBlockBytes && !spareBlock_) spareBlock_ = std::move(block.bytes);
  }
  blocks_.clear();
  firstBlock_ = 0;
  // Swapping with an empty string frees last_'s buffer, which clear() would keep.
  std::string().swap(last_);
  lastOpen_ = false;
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
  // Each break between lines counts as two characters (CR LF). Example: the lines "ab" and "c"
  // give 3 + 2 = 5.
  return characters_ + 2 * (static_cast<std::int64_t>(count_) - 1);
}

void MemoryConsoleLines::scrollLineDown() { ++scrollRequests_; }

void MemoryConsoleLines::scrollLinesDown(std::uint64_t count) { scrollRequests_ += count; }

void MemoryConsoleLines::caretTo(std::int64_t position) {
  const std::int64_t length = textLength();
  // The position is clamped to 0..textLength() as it stands now; later changes do not move it.
  caretPosition_ = position < 0 ? 0 : (position > length ? length : position);
}

std::size_t MemoryConsoleLines::lastLength() const { return count_ == 0 ? 0 : text(count_ - 1).size(); }

// For an empty list, text(-1) gives empty text, so no count check is needed.
std::string MemoryConsoleLines::lastLineText() const { return std::string(text(count_ - 1)); }

std::uint64_t MemoryConsoleLines::removedLeadingLines() const { return removedLeading_; }

void MemoryConsoleLines::setInsertColor(Rgb color) { insertColor_ = color; }

Rgb MemoryConsoleLines::insertColor() const { return insertColor_; }

TextEncoding MemoryConsoleLines::encoding(int index) const {
  if (index < 0 || index >= count()) return insertEncoding_;
  return EncodingOf(entry(index).encoding);
}

void MemoryConsoleLines::setInsertEncoding(TextEncoding encoding) { insertEncoding_ = encoding; }

TextEncoding MemoryConsoleLines::insertEncoding() const { return insertEncoding_; }

std::int64_t MemoryConsoleLines::capacity() const { return capacity_; }

void MemoryConsoleLines::setCapacity(std::int64_t capacity) {
  capacity_ = capacity;
  // Raising a change lets changed() drop lines to the new capacity at once. Nothing happens when
  // the text fits or only one line is left.
  if (textLength() > capacity_ && count_ > 1) changed();
}

std::uint64_t MemoryConsoleLines::capacityDrops() const { return capacityDrops_; }

std::size_t MemoryConsoleLines::memoryBytes() const {
  // The spare block counts, as it is still held.
  std::size_t bytes = spareBlock_ ? kBlockBytes : 0;
  for (const Block& block : blocks_) bytes += block.size;
  // The line table: the entries, and the deque's map of them (a pointer
  // for every 512 bytes of entries).
  const std::size_t table = entries_.size() * sizeof(Entry);
  // Example: 1000 entries of 16 bytes make a table of 16000 bytes, plus a map of 16000/512 + 1 =
  // 32 pointers.
  bytes += table + (table / 512 + 1) * sizeof(Entry*) + blocks_.size() * sizeof(Block);
  return bytes + last_.capacity();
}

std::uint64_t MemoryConsoleLines::changeCount() const { return changeCount_; }

std::uint64_t MemoryConsoleLines::scrollRequests() const { return scrollRequests_; }

std::int64_t MemoryConsoleLines::caretPosition() const { return caretPosition_; }

void MemoryConsoleLines::setLineLimit(int limit) {
  // A negative limit becomes 0, which means no limit.
  lineLimit_ = std::max(limit, 0);
  if (lineLimit_ > 0 && count_ > lineLimit_) changed();
}

int MemoryConsoleLines::lineLimit() const { return lineLimit_; }

void MemoryConsoleLines::changed() {
  // The line limit trims first, so lines it drops are not counted in capacityDrops.
  if (lineLimit_ > 0) {
    while (count_ > lineLimit_) popFront();
  }
  // One line always stays, even when it alone exceeds the capacity.
  while (textLength() > capacity_ && count_ > 1) {
    popFront();
    ++capacityDrops_;
  }
  // Blocks are freed only once all trimming is done, after every line released in this change.
  freeLeadingBlocks();
  ++changeCount_;
  if (onChange) {
    onChange();
  }
}

std::string bytesLabelText(const ConsoleLines& lines) { return "Bytes: " + std::to_string(lines.textLength()); }

std::string linesLabelText(const ConsoleLines& lines) { return "Lines: " + std::to_string(lines.count()); }

std::string consoleMemoryText(const MemoryConsoleLines& lines, int limit) {
  std::string text = linesLabelText(lines);
  // " of <limit>" is added only for a positive limit.
  if (limit > 0) text += " of " + std::to_string(limit);
  text += "\n" + bytesLabelText(lines);
  // Tenths of a megabyte (10^6 bytes), rounded.
  const std::uint64_t tenths = (static_cast<std::uint64_t>(lines.memoryBytes()) + 50'000) / 100'000;
  text += "\nMemory: " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
  return text;
}

}  // namespace kestrova
