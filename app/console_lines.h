// The console's line list: the interface the console logic writes through, and
// the in-memory store that the window paints from.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace kestrova {

// An ordered list of 8-bit text lines, index 0 first; the last line is the
// current line. Text handed to put, add and appendToLast may hold line breaks:
// CR LF, a lone CR and a lone LF each end a line there, so such text becomes
// several lines. No stored line ever holds a CR or LF.
// All operations belong to the main thread.
class ConsoleLines {
 public:
  // get() returns at most this many characters of a line.
  static constexpr std::size_t kReadLimit = 4096;

  virtual ~ConsoleLines() = default;

  // Number of lines; an empty list has 0.
  virtual int count() const = 0;
  // Text of line index without its line break, at most its first kReadLimit
  // characters; empty text for an index outside the list.
  virtual std::string get(int index) const = 0;
  // Replaces the text of line index by text; lines split off text follow it.
  // Raises std::out_of_range for an index outside the list.
  virtual void put(int index, std::string_view text) = 0;
  // Appends text as a new last line (or several, when text holds breaks).
  virtual void add(std::string_view text) = 0;
  // Removes line index. Raises std::out_of_range for an index outside the list.
  virtual void del(int index) = 0;
  // Removes all lines.
  virtual void clear() = 0;
  // Characters of the whole text, each line break between two lines counting
  // as two (CR LF).
  virtual std::int64_t textLength() const = 0;
  // Asks the view to scroll one line down.
  virtual void scrollLineDown() = 0;
  // Asks the view to scroll count lines down, as that many scrollLineDown
  // calls do (the default makes them); a flood asks once per block.
  virtual void scrollLinesDown(std::uint64_t count);
  // Places the caret (empty selection) at a character position.
  virtual void caretTo(std::int64_t position) = 0;

  // The operations below let the console logic continue the current line at a
  // cost proportional to the new text. Their defaults go through get and put
  // and are exact for lines of up to kReadLimit characters; a store whose
  // lines may be longer overrides them.

  // Length of the last line; 0 when the list is empty.
  virtual std::size_t lastLength() const;
  // Whole text of the last line (no read limit); empty when the list is
  // empty. The default reads it with get.
  virtual std::string lastLineText() const;
  // Appends text to the last line (adding a line first when the list is
  // empty); breaks in text start further lines, as with put.
  virtual void appendToLast(std::string_view text);
  // Puts text in front of the last line (adding a line first when the list is
  // empty).
  virtual void prependToLast(std::string_view text);
  // How many lines have left the list at its front (deletion of line 0,
  // clearing, dropping for capacity) since it was made. Together with count()
  // it numbers the current line independently of trimming. A store that does
  // not count returns 0.
  virtual std::uint64_t removedLeadingLines() const;
  // Tells the store that the last line's text so far is final and will not
  // be read back whole: text only goes on after it until the line ends. A
  // store that writes its lines out may then write that text early and keep
  // of it only what get() returns; lastLineText() may then miss the part
  // written. get(), lastLength() and textLength() stay exact. The default
  // keeps the line whole.
  virtual void settleLast();

  // The most lines the list is to hold (0 or less: no limit). A store that
  // can keeps to it after every change, its own or anyone's, by deleting
  // lines from the front, so that its count never passes the limit; the
  // default only ignores it (the console logic trims after every block).
  virtual void setLineLimit(int limit);

  // The operations below do in one call what the console logic otherwise
  // does line by line when a block brings many lines. The defaults make the
  // single calls; a store may do the same at less cost per line.

  // Appends each of lines as a new last line, in order, with the result of
  // add() called for each in turn. No element may hold a CR or LF.
  virtual void addLines(std::span<const std::string_view> lines);
  // Removes the first lines lines (every line when the list holds fewer),
  // with the result of del(0) called that many times.
  virtual void delLeading(int lines);
  // Appends the lines of text as new last lines, in order, as addLines does
  // with them; returns how many. text is whole lines, each followed by its
  // line break: CR LF, a lone CR or a lone LF (so it ends with one). The
  // default cuts text into lines for addLines; a store may take it in one
  // pass.
  virtual std::size_t addEndedLines(std::string_view text);
};

// A colour as red, green and blue components.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(Rgb, Rgb) = default;
};

// The default line colour: the window's text colour, black.
inline constexpr Rgb kWindowTextColor{0, 0, 0};

// The in-memory line list: the console's store. Deleting line 0, reading and
// replacing the last line, appending and textLength() cost O(1) (plus the
// text copied). Each line carries a colour; lines added take the insertion
// colour in effect, put and appendToLast keep the colour of the line they
// change, and lines they split off take it too. clear() sets the insertion
// colour back to kWindowTextColor.
//
// Each line also carries the encoding of its text, so that it is shown as it
// was received whatever the encoding later text arrives in. Text handed to
// the store is in the insertion encoding (setInsertEncoding, Latin-1 until
// set): lines added and lines replaced by put take it. Text appended or
// prepended to the last line when that line is in the other encoding is
// joined without changing a character: a line of ASCII only takes the
// insertion encoding; otherwise the line becomes UTF-8, its Latin-1 part
// (the line's, or the text's) converted, so the line holds more bytes.
//
// Layout: the text of the lines is stored once, one line after the other, in
// blocks of kBlockBytes (a longer line gets a block of its own size), and a
// table of 16 bytes a line tells where each line's text is, its length,
// colour and encoding. Only the last line, the one that grows, is kept apart
// until a line follows it. Trimming the oldest lines frees their blocks as
// soon as no kept line is left in them, so a full console costs the text it
// shows plus 16 bytes a line, and trimming costs O(lines trimmed).
//
// Capacity: when a change makes textLength() exceed the capacity, the oldest
// lines are dropped until it fits again or only the last line is left; no
// operation fails for lack of room. The default capacity (kDefaultCapacity)
// is far above what a million lines of kReadLimit characters take where the
// address space allows it; capacityDrops() tells whether it ever dropped a
// line, so that the window can say so. Line limit (setLineLimit): likewise
// when a change leaves more lines than the limit, before anyone is told of it.
//
// After every change of the text the change counter goes up by one and
// onChange (when assigned) is called. Scroll requests and the caret position
// are only recorded, for the view to apply.
// Main thread only; text() views stay valid until the next change.
class MemoryConsoleLines final : public ConsoleLines {
 public:
  // Characters (textLength()) kept at most by default: 8 GiB with a 64-bit
  // address space, room for a million lines of kReadLimit characters even
  // when every one of them became UTF-8 twice its size; 512 MiB in a 32-bit
  // process, whose whole address space is 2 GiB.
  static constexpr std::int64_t kDefaultCapacity =
      sizeof(void*) >= 8 ? std::int64_t{8} * 1024 * 1024 * 1024 : std::int64_t{512} * 1024 * 1024;
  // Size of a block of line text.
  static constexpr std::size_t kBlockBytes = 1024 * 1024;

  explicit MemoryConsoleLines(std::int64_t capacity = kDefaultCapacity);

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
  std::size_t addEndedLines(std::string_view text) override;

  // Whole text of line index (no read limit); empty for an index outside.
  std::string_view text(int index) const;
  // Colour of line index; kWindowTextColor for an index outside.
  Rgb color(int index) const;
  // Gives line index the colour color, raising one change when that changes
  // it; nothing for an index outside the list.
  void setColor(int index, Rgb color);
  // Colour that lines added from now on take.
  void setInsertColor(Rgb color);
  Rgb insertColor() const;
  // Encoding of line index; the insertion encoding for an index outside.
  TextEncoding encoding(int index) const;
  // Encoding of the text handed to the store from now on.
  void setInsertEncoding(TextEncoding encoding);
  TextEncoding insertEncoding() const;

  std::int64_t capacity() const;
  // A new capacity, kept to at once (one change when lines go).
  void setCapacity(std::int64_t capacity);
  // Lines dropped so far because the text exceeded the capacity (the line
  // limit's trimming is not counted).
  std::uint64_t capacityDrops() const;
  // Bytes of memory the store holds for its lines: the text blocks, the
  // line table and the last line's buffer.
  std::size_t memoryBytes() const;
  // Number of changes of the text so far.
  std::uint64_t changeCount() const;
  // Number of scroll-one-line-down requests so far.
  std::uint64_t scrollRequests() const;
  // Last caret position asked for, clamped to 0..textLength() at that time.
  std::int64_t caretPosition() const;

  // Raised after every change of the text.
  std::function<void()> onChange;

 private:
  // Where a line's text is and what it is shown as. The last line's text is
  // in last_ while lastOpen_ is set; block and offset are then unused.
  struct Entry {
    std::uint32_t block;   // number of the block holding the text
    std::uint32_t offset;  // where in the block it starts
    std::uint32_t length;
    Rgb color;
    std::uint8_t encoding;  // a TextEncoding
  };
  // A block of line text, filled from the front.
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::uint32_t size = 0;
    std::uint32_t used = 0;
    // Kept lines whose text is in this block; at 0 the block can go.
    std::uint32_t lines = 0;
  };

  Entry& entry(int index) { return entries_[static_cast<std::size_t>(index)]; }
  const Entry& entry(int index) const { return entries_[static_cast<std::size_t>(index)]; }
  // put with text in the given encoding.
  void putIn(int index, std::string_view text, TextEncoding encoding);
  // Stores text as the text of entry (which must not refer to any yet).
  void store(Entry& entry, std::string_view text);
  // Lets go of entry's stored text.
  void release(const Entry& entry);
  // Frees blocks at the front that hold no kept line.
  void freeLeadingBlocks();
  // Moves the last line's text into last_ (for it to change).
  std::string& openLast();
  // Stores the open last line's text in the blocks (a line follows it).
  void closeLast();
  // Adds a new last line, open; the line before it is closed.
  void pushLine(std::string_view text, Rgb color, TextEncoding encoding);
  // Adds a line stored at once, after a closed last line (more follow it).
  void pushEndedLine(std::string_view text, Rgb color);
  void popFront();
  void appendPieces(std::string_view text, Rgb color);
  // text (in the insertion encoding) as the last line's encoding has it,
  // after making that encoding one that can hold both; converted is the
  // room for a converted text.
  std::string_view joinableWithLast(std::string_view text, std::string& converted);
  void changed();

  std::deque<Entry> entries_;
  std::deque<Block> blocks_;
  std::uint32_t firstBlock_ = 0;  // number of blocks_.front()
  // One emptied block of kBlockBytes, kept for the next one needed so that
  // a full console does not allocate for every block it takes in.
  std::unique_ptr<char[]> spareBlock_;
  std::string last_;
  bool lastOpen_ = false;
  int count_ = 0;                // entries_.size(), kept at hand
  std::int64_t characters_ = 0;  // sum of line lengths, breaks excluded
  std::int64_t capacity_;
  std::uint64_t capacityDrops_ = 0;
  int lineLimit_ = 0;  // 0: none
  Rgb insertColor_ = kWindowTextColor;
  TextEncoding insertEncoding_ = TextEncoding::latin1;
  std::uint64_t removedLeading_ = 0;
  std::uint64_t changeCount_ = 0;
  std::uint64_t scrollRequests_ = 0;
  std::int64_t caretPosition_ = 0;
};

// "Bytes: " and "Lines: " followed by the list's text length and line count:
// the texts of the console status labels.
std::string bytesLabelText(const ConsoleLines& lines);
std::string linesLabelText(const ConsoleLines& lines);
// What the store holds and costs, for the console status's tooltip:
// "Lines: <n> of <limit>", "Bytes: <text length>" and "Memory: <x.y> MB" on
// three lines ("Lines: <n>" without a limit).
std::string consoleMemoryText(const MemoryConsoleLines& lines, int limit);

}  // namespace kestrova
