// Where text breaks into lines: CR LF, a lone CR and a lone LF each end a
// line, and in a stream of blocks a CR that ends one block pairs with an LF
// that starts the next. Also the simpler rule of files and typed input: a
// line ends at LF, with a CR before it dropped.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrova {

#if defined(__SSE2__)
// Bit i set where byte i of chunk is a CR or LF.
inline unsigned lineBreakBits(__m128i chunk) {
  const __m128i breaks =
      _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')));
  return static_cast<unsigned>(_mm_movemask_epi8(breaks));
}
#endif

// Finds the line breaks (CR or LF) of one text from left to right. A line's
// first bytes are compared sixteen at a time where the processor offers it,
// which suits short lines; past them the search turns to memchr, and where
// it saw the next CR is remembered, so that however the text is split into
// lines it is searched at most once for each of the two characters.
class LineBreakFinder {
 public:
  explicit LineBreakFinder(std::string_view text) : text_(text) {}

  // Position of the first CR or LF at or after from; npos when there is
  // none. Each call's from must be at least the previous call's.
  std::size_t next(std::size_t from) {
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    if (from >= size) return std::string_view::npos;
    std::size_t at = from;
    const std::size_t nearEnd = size - from > kShortScan ? from + kShortScan : size;
#if defined(__SSE2__)
    for (; at + 16 <= nearEnd; at += 16) {
      const unsigned hits = lineBreakBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)));
      if (hits != 0) return at + static_cast<std::size_t>(std::countr_zero(hits));
    }
#endif
    for (; at < nearEnd; ++at) {
      if (data[at] == '\r' || data[at] == '\n') return at;
    }
    if (at >= size) return std::string_view::npos;
    if (carriageReturn_ != std::string_view::npos && carriageReturn_ < at) {
      const void* const hit = std::memchr(data + at, '\r', size - at);
      carriageReturn_ =
          hit == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    }
    // A line feed counts only before that carriage return.
    const std::size_t lineFeedEnd = carriageReturn_ == std::string_view::npos ? size : carriageReturn_;
    const void* const lineFeedHit = std::memchr(data + at, '\n', lineFeedEnd - at);
    return lineFeedHit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lineFeedHit) - data)
                                  : carriageReturn_;
  }

 private:
  // Bytes of a line compared in place before the search turns to memchr.
  static constexpr std::size_t kShortScan = 256;

  std::string_view text_;
  // The first CR at or after the last memchr search for one; npos when there
  // is none; 0 before the first search (the first long search makes one).
  std::size_t carriageReturn_ = 0;
};

// Position of the first CR or LF in text at or after from; npos when there is
// none. Any thread, like everything in this file.
inline std::size_t findLineBreak(std::string_view text, std::size_t from) { return LineBreakFinder(text).next(from); }

// Length of the line break that starts at text[at], a CR or LF: 2 for CR LF,
// else 1.
inline std::size_t lineBreakLength(std::string_view text, std::size_t at) {
  return text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
}

inline bool hasLineBreak(std::string_view text) { return findLineBreak(text, 0) != std::string_view::npos; }

// Calls onLine(line, first) for every line of text, in order: the text before
// the first break, then the text after each break (so text that ends with a
// break ends with an empty line, and empty text is one empty line). first is
// true for the first line only.
template <typename OnLine>
void forEachLine(std::string_view text, OnLine&& onLine) {
  LineBreakFinder breaks(text);
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const std::size_t end = breaks.next(start);
    if (end == std::string_view::npos) {
      onLine(text.substr(start), first);
      return;
    }
    onLine(text.substr(start, end - start), first);
    first = false;
    start = end + lineBreakLength(text, end);
  }
}

// Cuts a stream of text that arrives in blocks into pieces at its line
// breaks, so that how the stream is cut into blocks never changes the lines.
class LineSplitter {
 public:
  // Starts on the next block, which must outlive the pieces taken from it. An
  // LF at its start that completes a CR at the end of the previous block is
  // passed over.
  void begin(std::string_view block) {
    block_ = block;
    breaks_ = LineBreakFinder(block);
    at_ = carriageReturnPending_ && !block.empty() && block.front() == '\n' ? 1 : 0;
    if (!block.empty()) carriageReturnPending_ = false;
  }

  // The blocks that follow are a new stream: a CR that ended the last block
  // pairs with nothing.
  void startNewStream() { carriageReturnPending_ = false; }

  // Where in the block the next piece begins: after the last piece's line
  // break.
  std::size_t position() const { return at_; }

  // Takes, as one text, the pieces from here up to the block's last line
  // break, each with its break: the whole lines that next would give one by
  // one. Empty, taking nothing, when no break is left. The piece after the
  // last break, if any, is the next one.
  std::string_view takeEndedLines() {
    std::size_t end = block_.size();
    while (end > at_ && block_[end - 1] != '\r' && block_[end - 1] != '\n') --end;
    if (end <= at_) return {};
    const std::string_view lines = block_.substr(at_, end - at_);
    at_ = end;
    if (end == block_.size() && block_[end - 1] == '\r') carriageReturnPending_ = true;
    return lines;
  }

  // Takes the next piece of the block: its text up to the next line break
  // (ended is then true) or up to the block's end (ended false). False when
  // nothing of the block is left; a block that ends with a break gives no
  // empty piece after it.
  bool next(std::string_view& piece, bool& ended) {
    if (at_ >= block_.size()) return false;
    const std::size_t end = breaks_.next(at_);
    if (end == std::string_view::npos) {
      piece = block_.substr(at_);
      ended = false;
      at_ = block_.size();
      return true;
    }
    piece = block_.substr(at_, end - at_);
    ended = true;
    at_ = end + 1;
    if (block_[end] == '\r') {
      if (at_ == block_.size()) {
        carriageReturnPending_ = true;
      } else if (block_[at_] == '\n') {
        ++at_;
      }
    }
    return true;
  }

 private:
  std::string_view block_;
  LineBreakFinder breaks_{{}};
  std::size_t at_ = 0;
  // The last block ended with CR: an LF that starts the next one is its pair.
  bool carriageReturnPending_ = false;
};

// line without a CR at its end.
inline std::string_view withoutCarriageReturn(std::string_view line) {
  return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

// Calls onLine(line) for every line of text that an LF ends, without the LF
// and without a CR right before it. Returns the text after the last LF: a
// line that is not ended yet (empty when text ends with LF).
template <typename OnLine>
std::string_view forEachLineFeedLine(std::string_view text, OnLine&& onLine) {
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    onLine(withoutCarriageReturn(text.substr(0, end)));
    text.remove_prefix(end + 1);
  }
  return text;
}

}  // namespace kestrova
