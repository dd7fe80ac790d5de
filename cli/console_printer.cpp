// The terminal front end's console line store and control-character escaping.
#include "cli/console_printer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "cli/line_feed_copy.h"
#include "cli/terminal.h"
#include "text/line_breaks.h"
#include "text/utf8.h"

namespace kestrova {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// The buffer is compacted once at least this much of it is deleted and written.
constexpr std::size_t kCompactAt = 256 * 1024;

void AppendHexByte(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0f];
}

// Text taken into the buffer between two checks for a write.
constexpr std::size_t kLinesSlice = 64 * 1024;

bool NeedsEscape(unsigned char byte) { return (byte < 0x20 && byte != '\t' && byte != '\n') || byte >= 0x7f; }

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // Plain runs go in one piece.
    std::size_t run = at;
    while (run < text.size() && !NeedsEscape(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text.data() + at, run - at);
    at = run;
    if (at >= text.size()) break;

    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20) {
      out += '^';
      out += static_cast<char>(byte + 0x40);
      ++at;
    } else if (byte == 0x7f) {
      out += "^?";
      ++at;
    } else if (const std::size_t length = Utf8SequenceLength(text, at); length > 0) {
      // U+0080 to U+009F are the C1 controls in UTF-8 form.
      if (byte == 0xc2 && static_cast<unsigned char>(text[at + 1]) <= 0x9f) {
        AppendHexByte(out, byte);
        AppendHexByte(out, static_cast<unsigned char>(text[at + 1]));
      } else {
        out.append(text.data() + at, length);
      }
      at += length;
    } else {
      if (byte <= 0x9f) {
        AppendHexByte(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++at;
    }
  }
}

std::string PrintingConsoleLines::Text::Substring(std::size_t start, std::size_t length) const {
  return std::string(Data() + start, std::min(length, size_ - start));
}

void PrintingConsoleLines::Text::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

char* PrintingConsoleLines::Text::Grow(std::size_t length) {
  // Doubling keeps the copies of a growing buffer linear in its size.
  if (capacity_ - size_ < length) Reserve(std::max(size_ + length, 2 * capacity_));
  char* const added = Data() + size_;
  size_ += length;
  return added;
}

void PrintingConsoleLines::Text::Append(std::string_view text) {
  // An empty view may have no data at all.
  if (!text.empty()) std::memcpy(Grow(text.size()), text.data(), text.size());
}

PrintingConsoleLines::Text& PrintingConsoleLines::Text::operator+=(char byte) {
  *Grow(1) = byte;
  return *this;
}

void PrintingConsoleLines::Text::Replace(std::size_t at, std::size_t length, std::string_view text) {
  const std::size_t tail = size_ - at - length;
  if (text.size() > length) {
    // Text that lies in this buffer is copied first: growing may move it.
    std::string copy;
    if (size_ > 0 && text.data() >= Data() && text.data() < Data() + size_) text = copy.assign(text);
    Grow(text.size() - length);
    if (tail > 0) std::memmove(Data() + at + text.size(), Data() + at + length, tail);
    std::memcpy(Data() + at, text.data(), text.size());
    return;
  }
  if (!text.empty()) std::memmove(Data() + at, text.data(), text.size());
  if (tail > 0) std::memmove(Data() + at + text.size(), Data() + at + length, tail);
  size_ -= length - text.size();
}

PrintingConsoleLines::PrintingConsoleLines(int fd, ControlCharacters control) : fd_(fd), control_(control) {
  text_.Reserve(2 * kWriteThreshold);
}

int PrintingConsoleLines::count() const { return empty_ ? 0 : static_cast<int>(Held() + 1); }

std::size_t PrintingConsoleLines::LineStart(std::size_t index) const {
  return index == 0 ? base_ : ends_[firstEnd_ + index - 1] + 1;
}

std::size_t PrintingConsoleLines::LineEnd(std::size_t index) const {
  return index < Held() ? ends_[firstEnd_ + index] : text_.Size();
}

std::string PrintingConsoleLines::get(int index) const {
  if (index < 0 || index >= count()) return {};
  const auto line = static_cast<std::size_t>(index);
  const std::size_t start = LineStart(line);
  return text_.Substring(start, std::min(LineEnd(line) - start, kReadLimit));
}

std::string PrintingConsoleLines::lastLineText() const {
  return empty_ ? std::string() : text_.Substring(CurrentStart());
}

std::size_t PrintingConsoleLines::lastLength() const {
  return empty_ ? 0 : text_.Size() - CurrentStart() + LetGoOf(Number(Held()));
}

std::int64_t PrintingConsoleLines::textLength() const {
  // Each line break counts as two characters (CR LF); the buffer has one.
  return empty_ ? 0 : static_cast<std::int64_t>(text_.Size() - base_ + Held() + letGoBytes_);
}

std::size_t PrintingConsoleLines::LetGoOf(std::uint64_t number) const {
  if (letGo_.empty()) return 0;
  const auto found = letGo_.find(number);
  return found == letGo_.end() ? 0 : found->second;
}

void PrintingConsoleLines::ForgetLetGo(std::uint64_t number) {
  if (letGo_.empty()) return;
  const auto found = letGo_.find(number);
  if (found == letGo_.end()) return;
  letGoBytes_ -= found->second;
  letGo_.erase(found);
}

void PrintingConsoleLines::ForgetLetGoBefore(std::uint64_t number) {
  while (!letGo_.empty() && letGo_.begin()->first < number) {
    letGoBytes_ -= letGo_.begin()->second;
    letGo_.erase(letGo_.begin());
  }
}

void PrintingConsoleLines::MoveLetGoAfter(std::uint64_t number, std::int64_t delta) {
  if (letGo_.empty() || delta == 0) return;
  std::map<std::uint64_t, std::size_t> moved;
  for (const auto& [line, bytes] : letGo_) {
    moved.emplace(line > number ? static_cast<std::uint64_t>(static_cast<std::int64_t>(line) + delta) : line, bytes);
  }
  letGo_ = std::move(moved);
}

void PrintingConsoleLines::AddPlain(std::string_view text) {
  if (empty_) {
    empty_ = false;
    text_.Append(text);
    return;
  }
  ends_.push_back(text_.Size());
  text_ += '\n';
  settled_ = false;
  text_.Append(text);
  WriteWhenDue();
}

void PrintingConsoleLines::AppendPlain(std::string_view text) {
  if (empty_) {
    AddPlain(text);
    return;
  }
  text_.Append(text);
}

void PrintingConsoleLines::add(std::string_view text) {
  forEachLine(text, [&](std::string_view line, bool) { AddPlain(line); });
}

void PrintingConsoleLines::addLines(std::span<const std::string_view> lines) {
  if (lines.empty()) return;
  if (empty_) {
    AddPlain(lines.front());
    lines = lines.subspan(1);
  }
  std::size_t bytes = 0;
  for (const std::string_view line : lines) bytes += line.size() + 1;
  // One growth for the run, then plain copies: cheaper than an append per
  // line, each checking for room.
  if (!lines.empty()) settled_ = false;
  char* out = text_.Grow(bytes);
  char* const base = text_.Data();
  const std::size_t firstNew = ends_.size();
  ends_.resize(firstNew + lines.size());
  std::size_t* end = ends_.data() + firstNew;
  for (const std::string_view line : lines) {
    *end++ = static_cast<std::size_t>(out - base);
    *out++ = '\n';
    // An empty view may have no data at all.
    if (!line.empty()) std::memcpy(out, line.data(), line.size());
    out += line.size();
  }
  WriteWhenDue();
}

void PrintingConsoleLines::WriteWhenDue() {
  if (Held() > 0 && ends_.back() + 1 - std::min(written_, ends_.back() + 1) >= kWriteThreshold) WriteCompleteLines();
}

std::size_t PrintingConsoleLines::addEndedLines(std::string_view text) {
  if (empty_ || text.empty()) return ConsoleLines::addEndedLines(text);
  // The last break is not copied: the LF in front of the next line added
  // ends the last of these lines.
  const std::size_t lastBreak = text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n' ? 2 : 1;
  const char* in = text.data();
  const char* const end = in + text.size() - lastBreak;
  std::size_t added = 0;
  bool first = true;
  while (first || in < end) {
    // Room for the rest: converted it is never longer (each break becomes
    // one LF, and the LF in front of the first line stands for the last
    // break), plus what the copy may write past its end.
    const std::size_t held = text_.Size();
    char* out = text_.Grow(static_cast<std::size_t>(end - in) + 1 + kLineFeedCopySlack);
    const char* const base = out - held;
    const std::size_t feedsBefore = ends_.size();
    if (first) {
      // The first line goes in behind an LF that ends the line before it.
      ends_.push_back(held);
      *out++ = '\n';
      first = false;
      settled_ = false;
    }
    // About kLinesSlice of the text at a time, then written when due: so
    // the buffer stays small.
    const char* const stop = end - in > static_cast<std::ptrdiff_t>(kLinesSlice) ? in + kLinesSlice : end;
    in = CopyWithLineFeeds(in, stop, end, out, base, ends_);
    added += ends_.size() - feedsBefore;
    text_.Truncate(static_cast<std::size_t>(out - base));
    WriteWhenDue();
  }
  return added;
}

void PrintingConsoleLines::appendToLast(std::string_view text) {
  forEachLine(text, [&](std::string_view line, bool first) { first ? AppendPlain(line) : AddPlain(line); });
}

void PrintingConsoleLines::prependToLast(std::string_view text) {
  if (empty_) {
    add(text);
    return;
  }
  const std::size_t start = CurrentStart();
  if (hasLineBreak(text)) {
    // The text's first pieces become lines of their own before the current
    // one, which keeps the text it let go.
    const std::size_t letGo = LetGoOf(Number(Held()));
    put(count() - 1, std::string(text) + text_.Substring(start));
    if (letGo > 0) {
      letGo_[Number(Held())] += letGo;
      letGoBytes_ += letGo;
    }
    return;
  }
  text_.Insert(start, text);
  // Text in front of what was written already is not written any more.
  if (written_ > start) written_ += text.size();
}

void PrintingConsoleLines::put(int index, std::string_view text) {
  if (index < 0 || index >= count()) throw std::out_of_range("PrintingConsoleLines::put: no such line");
  const auto line = static_cast<std::size_t>(index);
  const std::size_t at = findLineBreak(text, 0);
  if (line != Held()) {
    if (at != std::string_view::npos) {
      PutSeveralLines(line, text);
    } else {
      PutCompletedLine(line, text);
    }
    return;
  }
  if (at == std::string_view::npos) {
    PutCurrentLine(text);
    return;
  }
  PutCurrentLine(text.substr(0, at));
  // What followed the first break begins new lines.
  AddPlain({});
  appendToLast(text.substr(at + lineBreakLength(text, at)));
}

void PrintingConsoleLines::PutSeveralLines(std::size_t line, std::string_view text) {
  // A line inside the list that becomes several: rare enough to rebuild.
  WriteCompleteLines();
  const std::size_t start = LineStart(line);
  std::string joined;
  forEachLine(text, [&](std::string_view piece, bool firstPiece) {
    if (!firstPiece) joined += '\n';
    joined.append(piece);
  });
  const std::size_t oldLength = LineEnd(line) - start;
  text_.Replace(start, oldLength, joined);
  const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(joined.size()) - static_cast<std::ptrdiff_t>(oldLength);
  std::vector<std::size_t> inserted;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    if (joined[i] == '\n') inserted.push_back(start + i);
  }
  for (std::size_t i = firstEnd_ + line; i < ends_.size(); ++i) ends_[i] += delta;
  ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(firstEnd_ + line), inserted.begin(), inserted.end());
  written_ += delta;
  ForgetLetGo(Number(line));
  MoveLetGoAfter(Number(line), static_cast<std::int64_t>(inserted.size()));
}

void PrintingConsoleLines::PutCompletedLine(std::size_t line, std::string_view text) {
  // A completed line goes out as it was; the change stays in the list.
  // Writing may move the text, so the line is found after it.
  WriteCompleteLines();
  ForgetLetGo(Number(line));
  const std::size_t start = LineStart(line);
  const std::size_t end = LineEnd(line);
  text_.Replace(start, end - start, text);
  const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(end - start);
  for (std::size_t i = firstEnd_ + line; i < ends_.size(); ++i) ends_[i] += delta;
  written_ += delta;
}

void PrintingConsoleLines::PutCurrentLine(std::string_view text) {
  // What was written of the current line (text let go included) counts as
  // written of the new text.
  const std::size_t line = Held();
  const std::size_t start = LineStart(line);
  const std::size_t end = LineEnd(line);
  const std::size_t printed = written_ > start ? written_ - start + LetGoOf(Number(line)) : 0;
  ForgetLetGo(Number(line));
  settled_ = false;
  text_.Replace(start, end - start, text);
  if (printed > 0) written_ = start + std::min(printed, text.size());
}

void PrintingConsoleLines::del(int index) {
  if (index < 0 || index >= count()) throw std::out_of_range("PrintingConsoleLines::del: no such line");
  const auto line = static_cast<std::size_t>(index);
  if (line == 0 && Held() > 0) {
    // The usual trim: the line stays in the buffer until it is written.
    base_ = ends_[firstEnd_] + 1;
    ++firstEnd_;
    ++removed_;
    ForgetLetGoBefore(removed_);
    if (std::min(base_, written_) >= kCompactAt) Compact();
    return;
  }
  WriteCompleteLines();
  ForgetLetGo(Number(line));
  if (Held() == 0) {
    // The only line: what was written of it stays written.
    text_.Truncate(std::max(base_, std::min(written_, text_.Size())));
    written_ = std::min(written_, text_.Size());
    base_ = text_.Size();
    empty_ = true;
    settled_ = false;
    ++removed_;
    return;
  }
  if (line == Held()) {
    // The current line goes; the line before it is current again.
    text_.Truncate(ends_.back());
    ends_.pop_back();
    written_ = std::min(written_, text_.Size());
    settled_ = false;
    return;
  }
  const std::size_t start = LineStart(line);
  const std::size_t length = LineEnd(line) + 1 - start;
  text_.Erase(start, length);
  ends_.erase(ends_.begin() + static_cast<std::ptrdiff_t>(firstEnd_ + line));
  for (std::size_t i = firstEnd_ + line; i < ends_.size(); ++i) ends_[i] -= length;
  written_ -= length;
  if (line == 0) {
    base_ = start;
    ++removed_;
  } else {
    MoveLetGoAfter(Number(line), -1);
  }
}

void PrintingConsoleLines::delLeading(int lines) {
  if (lines <= 0 || empty_) return;
  // Lines before the current one: the usual trim, in one step.
  const std::size_t completed = std::min(static_cast<std::size_t>(lines), Held());
  if (completed > 0) {
    base_ = ends_[firstEnd_ + completed - 1] + 1;
    firstEnd_ += completed;
    removed_ += completed;
    ForgetLetGoBefore(removed_);
    if (std::min(base_, written_) >= kCompactAt) Compact();
  }
  for (std::size_t more = static_cast<std::size_t>(lines) - completed; more > 0 && count() > 0; --more) del(0);
}

void PrintingConsoleLines::clear() {
  const bool openLine = !empty_ && lastLength() > 0;
  WritePartial();
  if (openLine) WriteRaw("\n");
  removed_ += static_cast<std::uint64_t>(count());
  text_.Clear();
  ends_.clear();
  firstEnd_ = 0;
  base_ = 0;
  written_ = 0;
  empty_ = true;
  settled_ = false;
  letGo_.clear();
  letGoBytes_ = 0;
  letGoAt_ = kLetGoAt;
}

void PrintingConsoleLines::WriteCompleteLines() {
  const std::size_t completeEnd = Held() > 0 ? ends_.back() + 1 : base_;
  if (completeEnd > written_) WriteUpTo(completeEnd);
  Compact();
  LetGoWhenDue();
}

void PrintingConsoleLines::settleLast() {
  if (empty_) return;
  settled_ = true;
  if (text_.Size() - std::max(written_, CurrentStart()) < kWriteThreshold) return;
  // A piece: the lines before it first, then the current line's text, up
  // to the end of its last whole character on a terminal.
  WriteCompleteLines();
  std::size_t upTo = text_.Size();
  if (control_ == ControlCharacters::escape || !prefix_.empty()) {
    const std::size_t from = std::max(written_, CurrentStart());
    upTo -= Utf8UnfinishedTail(std::string_view(text_.Data() + from, upTo - from));
  }
  if (upTo > written_) WriteUpTo(upTo);
  LetGoWhenDue();
}

void PrintingConsoleLines::LetGoWhenDue() {
  if (text_.Size() >= letGoAt_) LetGoOfWritten();
}

void PrintingConsoleLines::LetGoOfWritten() {
  // One pass moves what stays to the front. Every stretch let go ends at or
  // before written_, so written_ moves by all that goes.
  char* const data = text_.Data();
  std::size_t out = 0;
  const auto keep = [&](std::size_t from, std::size_t to) {
    if (to <= from) return;
    if (out != from) std::memmove(data + out, data + from, to - from);
    out += to - from;
  };
  // Of the deleted lines only what is not written yet stays.
  const std::size_t deletedWritten = std::min(base_, written_);
  keep(deletedWritten, base_);
  std::size_t gone = deletedWritten;
  const std::size_t newBase = out;
  if (!empty_) {
    std::size_t start = base_;
    for (std::size_t index = 0; index <= Held(); ++index) {
      const bool current = index == Held();
      const std::size_t end = current ? text_.Size() : ends_[firstEnd_ + index];
      const std::size_t writtenEnd = std::min(end, written_);
      std::size_t rest = start;
      if ((!current || settled_) && writtenEnd > start + kReadLimit) {
        keep(start, start + kReadLimit);
        const std::size_t dropped = writtenEnd - (start + kReadLimit);
        letGo_[Number(index)] += dropped;
        letGoBytes_ += dropped;
        gone += dropped;
        rest = writtenEnd;
      }
      keep(rest, end);
      if (!current) {
        ends_[firstEnd_ + index] = out;
        keep(end, end + 1);
      }
      start = end + 1;
    }
  }
  text_.Truncate(out);
  written_ -= gone;
  base_ = newBase;
  ends_.erase(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(firstEnd_));
  firstEnd_ = 0;
  // Moving what stays costs at most a third of what arrived since the last
  // pass, as with Compact.
  letGoAt_ = std::max(kLetGoAt, 4 * text_.Size());
}

void PrintingConsoleLines::WritePartial() {
  WriteCompleteLines();
  if (text_.Size() > written_) WriteUpTo(text_.Size());
}

void PrintingConsoleLines::PassPartial() {
  WriteCompleteLines();
  if (!empty_ && written_ <= CurrentStart()) written_ = std::min(text_.Size(), CurrentStart() + kReadLimit);
  insideALine_ = false;
}

bool PrintingConsoleLines::HasUnwrittenText() const {
  return !empty_ && text_.Size() > std::max(written_, CurrentStart());
}

bool PrintingConsoleLines::CurrentLineStarted() const { return !empty_ && written_ > CurrentStart(); }

void PrintingConsoleLines::WriteRaw(std::string_view text) {
  if (!text.empty()) insideALine_ = text.back() != '\n';
  WriteAllOrThrow(fd_, text);
}

void PrintingConsoleLines::WriteUpTo(std::size_t upTo) {
  const std::string_view region(text_.Data() + written_, upTo - written_);
  // Advanced first: a failed write is not tried again.
  written_ = upTo;
  const bool continuing = insideALine_;
  if (!region.empty()) insideALine_ = region.back() != '\n';
  std::string_view out = region;
  if (control_ == ControlCharacters::escape) {
    escaped_.clear();
    AppendEscaped(escaped_, region);
    out = escaped_;
  }
  if (prefix_.empty()) {
    WriteAllOrThrow(fd_, out);
  } else {
    WritePrefixed(out, continuing);
  }
}

void PrintingConsoleLines::WritePrefixed(std::string_view text, bool continuing) {
  // The line end written after the piece before ended that line already.
  if (continuing && text.starts_with('\n')) text.remove_prefix(1);
  prefixed_.clear();
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    prefixed_ += prefix_;
    prefixed_ += text.substr(0, end);
    prefixed_ += '\n';
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  WriteAllOrThrow(fd_, prefixed_);
}

void PrintingConsoleLines::Compact() {
  // Moving the kept text costs less than a third of the bytes dropped, so a
  // byte is moved a fraction of a time on average.
  const std::size_t cut = std::min(base_, written_);
  if (cut < kCompactAt || cut < 3 * (text_.Size() - cut)) return;
  text_.Erase(0, cut);
  base_ -= cut;
  written_ -= cut;
  ends_.erase(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(firstEnd_));
  firstEnd_ = 0;
  for (std::size_t& end : ends_) end -= cut;
}

}  // namespace kestrova
