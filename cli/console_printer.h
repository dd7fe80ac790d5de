// The terminal front end's console line store: lines kept up to the console line limit and written out once each, as
// they complete, in large blocks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/console_lines.h"

namespace kestrova {

// Appends text to out with every control character that could drive a
// terminal written visibly: C0 controls other than tab and line feed as ^X
// (^[ for ESC, ^@ for NUL), DEL as ^?, C1 controls (bytes 0x80 to 0x9F
// outside a valid UTF-8 sequence, and the UTF-8 encodings of U+0080 to
// U+009F) as \xNN per byte. Valid UTF-8 and all other bytes pass unchanged.
// Any thread.
void AppendEscaped(std::string& out, std::string_view text);

// Whether written text goes out as received or with its control characters
// escaped.
enum class ControlCharacters { passThrough, escape };

// A console line list whose lines are also written to a file descriptor:
// each line once, followed by LF, after it has completed (a line completes
// when the next one begins). The text of the current line can be written
// early (WritePartial); what was written of it is not written again.
//
// The lines live back to back in one buffer, each complete line followed by
// LF, so a run of completed lines goes out in one write, straight from the
// store, and taking in a line costs no allocation. Lines deleted from the
// front (the console line limit) stay in the buffer until they have been
// written, so trimming never loses a line; the buffer holds the lines in
// the list plus what has not been written yet, which WriteCompleteLines
// keeps below kWriteThreshold.
//
// Changes to a line that was written already (put, and a time stamp put in
// front of a current line that was partly written) change the list only.
//
// A line of any length takes bounded memory: once the buffer passes
// kLetGoAt, the written text of every line past its first kReadLimit bytes
// (all get() returns) is let go, in completed lines and in a current line
// whose text is final (settleLast), and counted instead, so get(),
// lastLength() and textLength() stay exact. A settled current line is
// written in pieces once kWriteThreshold of it is unwritten; on a terminal a
// piece never ends inside a UTF-8 sequence, so the escaping sees each
// character whole. No piece adds a byte to the output.
//
// Raises std::system_error when a write fails. Main thread only.
class PrintingConsoleLines final : public ConsoleLines {
 public:
  // Unwritten completed text beyond this is written at once. A flood's
  // block of a megabyte goes out in four writes, and the buffer stays small
  // enough for the processor's cache: in a flood that saves far more than
  // the extra writes cost.
  static constexpr std::size_t kWriteThreshold = 256 * 1024;
  // The buffer lets go of written text once it holds this much (or twice
  // what it kept the last time, when that is more).
  static constexpr std::size_t kLetGoAt = 4 * 1024 * 1024;

  PrintingConsoleLines(int fd, ControlCharacters control);

  // From here on every line goes out with prefix in front, and every write
  // is of whole lines: where the text written ends inside a line (a piece of
  // a long line, WritePartial), a line end follows, and the line's next
  // text goes out as a line of its own, with the prefix again. So the
  // output of several stores can share a descriptor a write at a time
  // without two of them ever sharing a line. A piece never ends inside a
  // UTF-8 sequence. Empty: no prefix (the default).
  void SetLinePrefix(std::string prefix) { prefix_ = std::move(prefix); }

  int count() const override;
  std::string get(int index) const override;
  void put(int index, std::string_view text) override;
  void add(std::string_view text) override;
  void del(int index) override;
  void clear() override;
  std::int64_t textLength() const override;
  void scrollLineDown() override {}
  void scrollLinesDown(std::uint64_t) override {}
  void caretTo(std::int64_t) override {}
  std::size_t lastLength() const override;
  std::string lastLineText() const override;
  void appendToLast(std::string_view text) override;
  void prependToLast(std::string_view text) override;
  std::uint64_t removedLeadingLines() const override { return removed_; }
  // A run of lines goes into the buffer in one piece; deleted lines only
  // move the start of the list.
  void addLines(std::span<const std::string_view> lines) override;
  void delLeading(int lines) override;
  // The lines are copied in and their breaks found in the same pass.
  std::size_t addEndedLines(std::string_view text) override;
  // From here on the current line's text is written in pieces and let go.
  void settleLast() override;

  // Writes every completed line not written yet, in one write.
  void WriteCompleteLines();
  // Writes those and the current line's text not written yet (no line end).
  void WritePartial();
  // Writes the completed lines and counts what a line editor shows of the
  // current line as written, without writing it: the prompt of the line
  // typed after it, which is the line's text as far as get() reads it, when
  // none of the line was written before. The rest of the line was not shown;
  // it is written later.
  void PassPartial();
  // True when the current line holds text not written yet.
  bool HasUnwrittenText() const;
  // True when the current line's text was written (partly) without its end.
  bool CurrentLineStarted() const;
  // Writes text that is not part of the lines (a final line end).
  void WriteRaw(std::string_view text);
  // True when the last bytes written ended inside a line (the current
  // line's text written early). PassPartial ends that: the line editor ends
  // the row.
  bool OutputEndsInsideALine() const { return insideALine_; }
  // Lets go of the written text past the first kReadLimit bytes of each
  // line (of the current line only once it is settled), and of the deleted
  // lines written.
  void LetGoOfWritten();
  // Bytes the buffer holds now: the memory the lines take.
  std::size_t HeldBytes() const { return text_.Size(); }

 private:
  std::size_t Held() const { return ends_.size() - firstEnd_; }
  std::size_t LineStart(std::size_t index) const;
  std::size_t LineEnd(std::size_t index) const;
  std::size_t CurrentStart() const { return Held() == 0 ? base_ : ends_.back() + 1; }
  void AddPlain(std::string_view text);
  // put's three cases: a line of the list (not the current one) that text
  // with line breaks makes several, one that text replaces, and the
  // current line's text.
  void PutSeveralLines(std::size_t line, std::string_view text);
  void PutCompletedLine(std::size_t line, std::string_view text);
  void PutCurrentLine(std::string_view text);
  // Writes the completed lines once kWriteThreshold of them are unwritten.
  void WriteWhenDue();
  void AppendPlain(std::string_view text);
  // Writes text_[written_, upTo).
  void WriteUpTo(std::size_t upTo);
  // Writes text (the lines from written_ on, escaped if need be) as lines
  // with the prefix; continuing: the last write ended inside a line, which
  // text's leading LF ends.
  void WritePrefixed(std::string_view text, bool continuing);
  // Drops from the buffer what is both deleted and written.
  void Compact();
  // The number of line index, which stays with it when lines before it are
  // deleted.
  std::uint64_t Number(std::size_t index) const { return removed_ + index; }
  // Bytes let go of the line numbered number.
  std::size_t LetGoOf(std::uint64_t number) const;
  // The line numbered number has new text: nothing of it is let go.
  void ForgetLetGo(std::uint64_t number);
  // Lines before number have left the list.
  void ForgetLetGoBefore(std::uint64_t number);
  // Lines after number have moved by delta places.
  void MoveLetGoAfter(std::uint64_t number, std::int64_t delta);
  // Lets go of written text when the buffer has grown enough.
  void LetGoWhenDue();

  // A growable byte buffer with the few operations this store needs. Unlike
  // std::string, Grow leaves the bytes it adds as they are: addLines and
  // addEndedLines write each of them, so filling them with zeros first would
  // be wasted work on every byte a flood brings.
  class Text {
   public:
    std::size_t Size() const { return size_; }
    char* Data() { return bytes_.get(); }
    const char* Data() const { return bytes_.get(); }
    // A copy of the bytes from start on, at most length of them.
    std::string Substring(std::size_t start, std::size_t length = std::string::npos) const;
    void Reserve(std::size_t capacity);
    // Adds length bytes at the end, not filled: the caller writes them.
    char* Grow(std::size_t length);
    // Drops the bytes from size on; size is at most Size().
    void Truncate(std::size_t size) { size_ = size; }
    void Clear() { size_ = 0; }
    void Append(std::string_view text);
    Text& operator+=(char byte);
    void Insert(std::size_t at, std::string_view text) { Replace(at, 0, text); }
    // Puts text in the place of the length bytes at at; text may lie in
    // this buffer.
    void Replace(std::size_t at, std::size_t length, std::string_view text);
    void Erase(std::size_t at, std::size_t length) { Replace(at, length, {}); }

   private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
  };

  int fd_;
  ControlCharacters control_;
  // Deleted-but-unwritten lines, then the lines of the list; each completed
  // line followed by LF, the current line last without one.
  Text text_;
  // Where line 0 begins in text_.
  std::size_t base_ = 0;
  // Offsets of the LF after each completed line; those of the list start at
  // index firstEnd_.
  std::vector<std::size_t> ends_;
  std::size_t firstEnd_ = 0;
  bool empty_ = true;
  // text_ before this offset has been written.
  std::size_t written_ = 0;
  std::uint64_t removed_ = 0;
  std::string escaped_;
  std::string prefix_;
  std::string prefixed_;
  // The current line's text is final (settleLast) until a line follows it.
  bool settled_ = false;
  bool insideALine_ = false;
  // Bytes let go of each line of the list (by number) that lost any, and
  // their sum.
  std::map<std::uint64_t, std::size_t> letGo_;
  std::uint64_t letGoBytes_ = 0;
  // The buffer size at which written text is let go next.
  std::size_t letGoAt_ = kLetGoAt;
};

}  // namespace kestrova
