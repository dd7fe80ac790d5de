// The console's receive path: turns blocks of received text into console lines,
// with the optional time stamp and the console line limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/console_lines.h"
#include "app/time_stamp.h"
#include "text/line_breaks.h"

namespace kestrova {

// How the time stamp in front of received lines is written.
enum class TimeCodeFormat {
  userLocale,     // as the user's locale (LC_TIME) writes a time of day (TimeOfDayFormat)
  twentyFourHour  // always HH:MM:SS
};

// Whether received text that would make a line longer than
// ConsoleModel::kMaxLineLength continues on a new line.
enum class LineWrap {
  soft,  // it does (the window's pane, which shows a line up to that length)
  none,  // it never does: every line is kept whole (a terminal has no limit)
};

// The console pane's logic: the data-available handler, the timecode flag,
// the last prefixed line count and the console line limit. It writes through
// a ConsoleLines (normally the MemoryConsoleLines the window paints) that must
// outlive it. Main thread only.
//
// A block of received text continues the current (last) line. CR LF, a lone
// CR and a lone LF each end the current line and start a new, empty current
// line; a CR LF pair counts once also when a block ends between its CR and its
// LF. How the text is cut into blocks therefore never changes the lines.
// With the timecode flag set, the time stamp goes in front of a line the first
// time received text reaches it (in front of whatever the line already holds,
// such as a message added without a line break); an empty line from the
// server gets one too. After the block, lines are deleted from the front until
// at most consoleLineLimit() are left, the caret goes to the end and the view
// is asked to scroll one line down (it is also asked once for every line the
// block wrote to).
//
// Soft wrap (LineWrap::soft, the default): received text never makes a line
// longer than kMaxLineLength characters. When the current line holds kMaxLineLength characters or more
// and more text arrives for it, that text continues on a new line, which gets
// no time stamp of its own. No received character is ever dropped, and the
// cost of a block is proportional to its length.
//
// No wrap (LineWrap::none): a line is never cut, however long. Once the
// current line holds more than kMaxLineLength characters, the text it gets
// from then on is final as it arrives: the line's text so far and each
// further piece go to onLinePart, and the list is told (settleLast) so that
// a store that writes its lines out can write and let go of it. The memory a
// line takes then stays bounded whatever its length; its bytes and its one
// time stamp are the same as in a line kept whole.
//
// Which line already carries its time stamp is followed across trimming: a
// line that moved up because lines before it were deleted keeps its stamp and
// gets no second one, and a new line always gets one.
class ConsoleModel {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr std::size_t kMaxLineLength = 4096;

  // clock: the current time (system_clock::now when empty). format: how the
  // time stamp is written. Reads the user's locale once, here.
  explicit ConsoleModel(ConsoleLines& lines, Clock clock = {}, TimeCodeFormat format = TimeCodeFormat::userLocale);

  // The data-available handler: files one received block (possibly empty)
  // into the console. Raises only what the line list raises.
  void QTelnetDataAvailable(std::string_view Buffer);

  // The timecode check box's click handler: the flag follows the box.
  void CheckBoxTimeCodeClick(bool checked);
  // The timecode flag: false at start.
  bool timeCode() const;

  // Soft wrap at kMaxLineLength (the default) or none.
  void setLineWrap(LineWrap wrap);
  // Whether received text is UTF-8 (false: every byte is a character, the
  // default). With UTF-8, a soft wrap never cuts a multi-byte sequence: the
  // line ends before the sequence that would cross the limit.
  void setKeepSequences(bool keep);

  // The text that follows starts afresh (a new connection, a cleared pane): a
  // CR that ended the last block no longer pairs with an LF that starts the
  // next one, so that LF ends a line as any other.
  void startNewText();

  // Console line limit: 0 until the settings are loaded (a limit of 0 or
  // less keeps no line after a block). Setting it hands it to the line list
  // too (ConsoleLines::setLineLimit), so that a store that can never holds
  // more lines, whoever adds them.
  int consoleLineLimit() const;
  void setConsoleLineLimit(int limit);

  // The line count at which the most recent time stamp was produced (or a
  // soft wrap started a line), as seen from the current list: lines deleted
  // from the front since then are subtracted. 0 before the first stamp.
  std::int64_t lastPrefixedLineCount() const;

  // The time stamp for the current time: the time of day and ": ". The text
  // is formatted once per second and reused within that second. (Within one
  // block, the handler reads the clock once and stamps all its lines with it.)
  const std::string& timeCodePrefix();

  // Called with every received line when its line break arrives: the whole
  // line as the list holds it (the time stamp, and a message the text
  // continued, included). A soft wrap ends a line too. Empty: nothing is
  // called, at no cost.
  std::function<void(std::string_view line)> onLineEnded;

  // When set, takes the place of onLineEnded for runs of lines that a block
  // brings whole (the bulk of a flood): the lines of a run as one text,
  // each followed by its line break (CR LF, CR or LF as received; LF after
  // a stamped line), and how many lines it holds. A CR that ends the text
  // is a whole break (its LF, if the next block starts with one, is not
  // told again). The other lines still go to onLineEnded, and the two keep
  // the lines' order between them.
  std::function<void(std::string_view lines, std::size_t count)> onLinesEnded;

  // With LineWrap::none, takes a line that grows past kMaxLineLength in
  // parts, in order: first its text so far (time stamp included), then each
  // piece of received text that continues it; onLineEnded then gets what
  // followed the last part (nothing) when the line ends, or when a line
  // that other code added after it ends it. While onLineEnded is set and
  // this is not, such a line is kept whole for onLineEnded.
  std::function<void(std::string_view part)> onLinePart;

  // Hands the current line to onLineEnded when it holds received text that
  // no line break has ended yet: at the end of a session, before the line
  // is lost (a cleared console, a closed window), so that it is told too.
  void endOpenLine();

  // The line list the model writes to.
  ConsoleLines& lines();
  const ConsoleLines& lines() const;

 private:
  const std::string& prefixAt(std::chrono::system_clock::time_point time);
  void pass(std::string_view segment);
  void appendWrapped(std::string_view segment);
  // LineWrap::none: appends segment whole; past kMaxLineLength the line goes
  // on in parts.
  void appendWhole(std::string_view segment);
  // The time stamp of the block being handled (the clock is read at its
  // first use in the block).
  const std::string& blockPrefix();
  // Collects segment as a new line of its own (stamped when the flag is
  // set). False, collecting nothing, when the line would need a soft wrap.
  // runEnd: where the segment's line break ends in the block.
  bool collectNewLine(std::string_view segment, bool ended, const char* runEnd);
  // collectNewLine's part for a stamped line: the line goes into
  // stampedLines_ with the block's time stamp in front.
  bool collectStampedLine(std::string_view segment);
  // Hands the current (last) line to onLineEnded.
  void lineEnded();
  // A line added after the line told in parts (or in its place) ended it:
  // onLineEnded is told so.
  void endPassedPartsLine();
  // Adds the lines collected in newLines_ and their scroll requests, after
  // telling the ended ones to onLinesEnded.
  void addNewLines();
  // Adds the whole lines left in the block in one call to the list, and
  // tells them to onLinesEnded: for a block whose lines need neither a time
  // stamp nor a soft wrap, nor a call each to onLineEnded.
  void addEndedLines();
  std::uint64_t currentLineNumber() const;

  // Lines collected before they are added together, at most this many.
  static constexpr std::size_t kNewLinesBatch = 1024;
  // Room for the text of collected stamped lines; fuller, they are added.
  static constexpr std::size_t kStampedLinesReserve = 128 * 1024;

  ConsoleLines& lines_;
  Clock clock_;
  TimeOfDayFormat timeFormat_;
  // The longest a received line grows before it wraps; no limit without wrap.
  std::size_t maxLineLength_ = kMaxLineLength;
  bool keepSequences_ = false;
  bool timeCode_ = false;
  // The current line holds received text that no line break has ended.
  bool openLine_ = false;
  // Cuts the blocks into lines; a CR at the end of one pairs with an LF at the
  // start of the next.
  LineSplitter lineSplitter_;
  int consoleLineLimit_ = 0;
  // Number of the line (lines removed from the front + count()) that got the
  // most recent time stamp, or that a soft wrap started.
  std::uint64_t lastPrefixedLine_ = 0;
  // Number of the line (as lastPrefixedLine_) that goes on in parts; 0 when
  // none does.
  std::uint64_t partsLine_ = 0;
  // Lines this model trimmed that the list did not count as removed.
  std::uint64_t uncountedTrims_ = 0;
  // The clock reading of the block being handled, taken at its first stamp.
  std::chrono::system_clock::time_point blockTime_;
  bool blockTimeTaken_ = false;
  // Complete lines of the block being handled, not yet added (views into
  // the block), and the scroll requests that belong to them.
  std::vector<std::string_view> newLines_;
  std::uint64_t newLineScrolls_ = 0;
  // The text of collected lines that carry the time stamp, and the position
  // (from 1) of the last of them in newLines_; 0 when there is none.
  std::string stampedLines_;
  std::size_t lastStampedNewLine_ = 0;
  // How many of newLines_ (from the first) have ended, and where the text
  // of those lines and their breaks ends (in the block, or in
  // stampedLines_, where each stamped line is followed by LF), for
  // onLinesEnded.
  std::size_t endedNewLines_ = 0;
  const char* endedRunEnd_ = nullptr;
  std::int64_t cachedSecond_ = 0;
  bool prefixCached_ = false;
  std::string cachedPrefix_;
};

}  // namespace kestrova
