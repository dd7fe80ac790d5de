// The console's line store as it was before the packed store: one
// std::string per line in a deque. Kept for the benchmarks only, to measure
// the packed store against it in the same run.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/console_lines.h"

namespace kestrova::bench {

using kestrova::ConsoleLines;
using kestrova::kWindowTextColor;
using kestrova::Rgb;
using kestrova::TextEncoding;

class OldMemoryConsoleLines final : public ConsoleLines {
 public:
  static constexpr std::int64_t kDefaultCapacity = 16 * 1024 * 1024;

  explicit OldMemoryConsoleLines(std::int64_t capacity = kDefaultCapacity);

  int count() const override;
  std::string get(int index) const override;
  void put(int index, std::string_view text) override;
  void add(std::string_view text) override;
  void del(int index) override;
  void clear() override;
  std::int64_t textLength() const override;
  void scrollLineDown() override;
  void scrollLinesDown(std::uint64_t count) override;
  void caretTo(std::int64_t position) override;
  std::size_t lastLength() const override;
  std::string lastLineText() const override;
  void appendToLast(std::string_view text) override;
  void prependToLast(std::string_view text) override;
  std::uint64_t removedLeadingLines() const override;
  void setLineLimit(int limit) override;
  int lineLimit() const;
  // Each raises one change (when it changes anything).
  void addLines(std::span<const std::string_view> lines) override;
  void delLeading(int lines) override;

  // Whole text of line index (no read limit); empty for an index outside.
  std::string_view text(int index) const;
  // Colour of line index; kWindowTextColor for an index outside.
  Rgb color(int index) const;
  // Colour that lines added from now on take.
  void setInsertColor(Rgb color);
  Rgb insertColor() const;
  // Encoding of line index; the insertion encoding for an index outside.
  TextEncoding encoding(int index) const;
  // Encoding of the text handed to the store from now on.
  void setInsertEncoding(TextEncoding encoding);
  TextEncoding insertEncoding() const;

  std::int64_t capacity() const;
  // Number of changes of the text so far.
  std::uint64_t changeCount() const;
  // Number of scroll-one-line-down requests so far.
  std::uint64_t scrollRequests() const;
  // Last caret position asked for, clamped to 0..textLength() at that time.
  std::int64_t caretPosition() const;

  // Raised after every change of the text.
  std::function<void()> onChange;

 private:
  struct Line {
    std::string text;
    Rgb color;
    TextEncoding encoding;
  };

  // put with text in the given encoding.
  void putIn(int index, std::string_view text, TextEncoding encoding);
  void pushLine(std::string_view text, Rgb color);
  void popFront();
  void appendPieces(std::string_view text, Rgb color);
  // text (in the insertion encoding) as the last line's encoding has it,
  // after making that encoding one that can hold both; converted is the
  // room for a converted text.
  std::string_view joinableWithLast(std::string_view text, std::string& converted);
  void changed();

  std::deque<Line> lines_;
  // Buffers of lines that left the front, reused for new lines so that a
  // full console does not allocate for every line it takes in.
  std::vector<std::string> spareBuffers_;
  std::size_t spareBytes_ = 0;   // what the spare buffers take together
  int count_ = 0;                // lines_.size(), kept at hand
  std::int64_t characters_ = 0;  // sum of line lengths, breaks excluded
  std::int64_t capacity_;
  int lineLimit_ = 0;  // 0: none
  Rgb insertColor_ = kWindowTextColor;
  TextEncoding insertEncoding_ = TextEncoding::latin1;
  std::uint64_t removedLeading_ = 0;
  std::uint64_t changeCount_ = 0;
  std::uint64_t scrollRequests_ = 0;
  std::int64_t caretPosition_ = 0;
};

}  // namespace kestrova::bench
