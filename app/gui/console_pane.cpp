// The console pane: frame-paced painting of the visible lines, selection, copy and find.
#include "app/gui/console_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/gui/console_line_cells.h"
#include "text/utf8.h"
#include "text/utf8_decoder.h"

namespace kestrova {
namespace {

constexpr int kTextMargin = 2;  // pixels between the viewport's left edge and cell 0
const QColor kMatchBackground(255, 226, 110);

// With UTF-8, the bytes the character at `at` takes: a well-formed
// sequence's length, else 1 (a byte of its own, drawn as U+FFFD).
int CharacterLength(std::string_view line, std::size_t at) { return static_cast<int>(Utf8CharacterLength(line, at)); }

// With UTF-8, the start of the character that column lies in.
int CharacterStart(std::string_view line, int column) {
  return static_cast<int>(Utf8CharacterStart(line, static_cast<std::size_t>(column)));
}

// How a Latin-1 character is drawn (ConsolePane::glyphs_ holds one per
// character, for the pane's font).
enum class Glyph : std::uint8_t {
  blank,  // a control character: its cell stays empty
  inRun,  // its glyph is one cell wide: drawn in one call with its neighbours
  alone,  // its glyph is not one cell wide: drawn by itself at its cell
};

// The characters of the pane's font, each a Glyph (ConsolePane::glyphs_).
using GlyphTable = std::array<std::uint8_t, 256>;

// The byte is read as unsigned so that Latin-1 characters above 127 index the upper half of the
// table.
Glyph GlyphOf(const GlyphTable& glyphs, char c) { return static_cast<Glyph>(glyphs[static_cast<unsigned char>(c)]); }

// Draws characters [from, to) of line on the baseline, each at its own cell
// (cellX gives a cell's x): a run of characters whose glyphs are one cell
// wide in one call, any other printable character by itself, control
// characters (tabs included) not at all. With utf8, a character beyond ASCII
// (a sequence, or U+FFFD for a byte that is none) is drawn by itself, the C1
// controls not at all.
template <typename CellX>
void DrawText(QPainter& painter, std::string_view line, const LineCells& cells, int from, int to, int baseline,
              const GlyphTable& glyphs, bool utf8, CellX cellX) {
  int column = from;
  while (column < to) {
    // In a UTF-8 line a byte with the high bit set starts a character of its own, drawn alone at
    // its first cell so the font's width for it cannot shift its neighbours.
    if (utf8 && (static_cast<unsigned char>(line[static_cast<std::size_t>(column)]) & 0x80) != 0) {
      const auto at = static_cast<std::size_t>(column);
      const int length = CharacterLength(line, at);
      const char32_t code = Utf8CharacterCode(line, at, static_cast<std::size_t>(length));
      // Code points 0x80 to 0x9F, the C1 controls, leave their cell empty as the Latin-1 controls
      // do.
      if (code < 0x80 || code >= 0xA0) {
        const QString text = length == 1 ? QString(QChar::ReplacementCharacter)
                                         : QString::fromUtf8(line.data() + at, static_cast<qsizetype>(length));
        painter.drawText(QPointF(cellX(cells.Of(column)), baseline), text);
      }
      // Stepping by the character's length keeps column on character starts, so the next pass
      // never reads a continuation byte.
      column += length;
      continue;
    }
    const Glyph glyph = GlyphOf(glyphs, line[static_cast<std::size_t>(column)]);
    if (glyph == Glyph::blank) {
      ++column;
      continue;
    }
    int end = column + 1;
    // A run only extends over one-cell glyphs: a tab or other control is blank and ends it, since
    // the run is drawn from one x and assumes consecutive cells.
    if (glyph == Glyph::inRun) {
      // In a UTF-8 line a high byte ends the run as well, since decoding it as Latin-1 inside a
      // run would draw the wrong character.
      while (end < to && GlyphOf(glyphs, line[static_cast<std::size_t>(end)]) == Glyph::inRun &&
             !(utf8 && (static_cast<unsigned char>(line[static_cast<std::size_t>(end)]) & 0x80) != 0)) {
        ++end;
      }
    }
    // In UTF-8 lines runs hold only bytes below 0x80, so decoding them as Latin-1 gives the same
    // characters in both encodings.
    painter.drawText(QPointF(cellX(cells.Of(column)), baseline),
                     QString::fromLatin1(line.data() + column, static_cast<qsizetype>(end - column)));
    column = end;
  }
}

// The byte is taken as a Latin-1 code point; the underscore counts as a word character too.
bool IsWordCharacter(unsigned char c) { return QChar(static_cast<char16_t>(c)).isLetterOrNumber() || c == '_'; }

// Codes at or above kBeyondUnicode are never word characters, whatever QChar would say of them.
bool IsWordCodePoint(char32_t c) { return c < kBeyondUnicode && (QChar::isLetterOrNumber(c) || c == U'_'); }

}  // namespace

ConsolePane::ConsolePane(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::ClickFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setCursor(Qt::IBeamCursor);
  // No automatic background fill: paintEvent fills the viewport itself on each repaint.
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(1);

  // Single-shot and precise: each armed frame ends in one Flush, close to the display's frame
  // time.
  frameTimer_.setSingleShot(true);
  frameTimer_.setTimerType(Qt::PreciseTimer);
  connect(&frameTimer_, &QTimer::timeout, this, &ConsolePane::Flush);
  // Started here so that the first StoreChanged has a time since the last flush to subtract.
  sinceFlush_.start();
  // Every store change goes through StoreChanged, which only arms the frame timer.
  lines_.onChange = [this] { StoreChanged(); };

  ConsoleFindBar::Hooks hooks;
  hooks.search = [this](const QString& text, SearchDirection direction, MatchCase matchCase) {
    return FindString(text, direction, matchCase);
  };
  hooks.highlightChanged = [this] { viewport()->update(); };
  hooks.closed = [this] { setFocus(); };
  // The bar searches through FindString, repaints the pane when its highlights change and gives
  // the focus back to the pane when it closes.
  findBar_ = new ConsoleFindBar(this, std::move(hooks));
  findBar_->hide();
  // Sets the cell width, line height, glyph table and frame time before any paint or scroll range
  // needs them.
  UpdateMetrics();
}

// Clears the store's hook, which captures this pane, so no store change reaches StoreChanged while
// the pane is being destroyed.
ConsolePane::~ConsolePane() { lines_.onChange = nullptr; }

void ConsolePane::SetContextMenu(QMenu* menu) { contextMenu_ = menu; }

void ConsolePane::StoreChanged() {
  // Called for every change of the store, possibly millions of times a
  // second: only arm the frame timer.
  if (flushPending_) return;
  flushPending_ = true;
  const auto waited = static_cast<int>(sinceFlush_.elapsed());
  // The timer waits out the rest of the frame: with frameMs_ 16, a flush 10 ms ago gives 6 ms and
  // one 40 ms ago gives 0.
  frameTimer_.start(std::max(0, frameMs_ - waited));
}

void ConsolePane::Flush() {
  // Cleared and stopped first, so a direct call (from a find or a mouse press) counts as this
  // frame's flush and the next change arms a new timer.
  flushPending_ = false;
  frameTimer_.stop();
  sinceFlush_.restart();

  const int count = lines_.count();
  // Read before seenChanges_ is updated at the end; it decides both the follow-the-end case and
  // whether OnChange is called.
  const bool changed = lines_.changeCount() != seenChanges_;
  ScanNewLines();

  const std::uint64_t scrolls = lines_.scrollRequests();
  const std::int64_t caret = lines_.caretPosition();
  // The largest top line that still fills the viewport.
  const int maxTop = std::max(0, count - VisibleLines());
  if (scrolls != seenScrollRequests_ || caret != seenCaret_) {
    // The console logic's requests: the caret's line comes into view, then
    // the view moves down by the number of line-down requests.
    if (count > 0) {
      const int caretLine = LineOfCharacter(caret);
      const int top = TopLine();
      if (caretLine < top) {
        SetTopLine(caretLine);
      } else if (caretLine >= top + VisibleLines()) {
        SetTopLine(caretLine - VisibleLines() + 1);
      }
    }
    // The line-down requests since the last flush: seen 5 and now 8 scrolls three lines down, but
    // never past maxTop.
    const std::uint64_t down = scrolls - seenScrollRequests_;
    SetTopLine(static_cast<int>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(TopLine()) + down, static_cast<std::uint64_t>(maxTop))));
  } else if (changed && wasAtEnd_) {
    // Text added while the end was in view (a message of the program's own)
    // keeps the end in view.
    SetTopLine(maxTop);
  } else {
    // Re-clamps the view to the current store, where lines may have been trimmed or added, and
    // refreshes wasAtEnd_.
    SetTopLine(TopLine());
  }
  seenScrollRequests_ = scrolls;
  seenCaret_ = caret;

  UpdateScrollBars();
  seenChanges_ = lines_.changeCount();
  // OnChange is called only when the store's change count moved, not for flushes that only touched
  // the view.
  if (changed && OnChange) OnChange();
  viewport()->update();
}

void ConsolePane::ScanNewLines() {
  // The longest line is kept from the lines that arrived since the last
  // frame and the current line (the only one that grows), never a full scan.
  const std::uint64_t removed = lines_.removedLeadingLines();
  const int count = lines_.count();
  // An empty store leaves nothing to scan; the mark moves to the trimmed count so trimmed lines
  // are never looked at.
  if (count == 0) {
    scannedUpTo_ = removed;
    return;
  }
  std::uint64_t from = std::max(scannedUpTo_, removed);
  const std::uint64_t end = removed + static_cast<std::uint64_t>(count);
  // At least the last line is rescanned, since the current line can grow without a new line
  // arriving.
  if (from >= end) from = end - 1;
  for (std::uint64_t line = from; line < end; ++line) {
    // longestLine_ only grows: a line trimmed away still counts toward the horizontal range.
    longestLine_ =
        std::max(longestLine_, static_cast<std::size_t>(WidthInCells(lines_.text(static_cast<int>(line - removed)),
                                                                     Utf8Line(static_cast<int>(line - removed)))));
  }
  // The mark stays on the current line so the next scan looks at it again.
  scannedUpTo_ = end - 1;
}

int ConsolePane::LineOfCharacter(std::int64_t position) const {
  // Walks from the end: the console logic puts the caret near the end.
  const int count = lines_.count();
  // textLength counts two characters of CR LF between lines; each line's start is found by
  // stepping back over its bytes and the break before it.
  std::int64_t lineEnd = lines_.textLength();
  for (int index = count - 1; index > 0; --index) {
    const std::int64_t lineStart = lineEnd - static_cast<std::int64_t>(lines_.text(index).size());
    if (position >= lineStart) return index;
    lineEnd = lineStart - 2;  // the CR LF before this line
  }
  return 0;
}

// At least one line, so scroll ranges and maxTop stay meaningful while the viewport has no height.
int ConsolePane::VisibleLines() const { return std::max(1, viewport()->height() / lineHeight_); }

int ConsolePane::VisibleColumns() const {
  // Whole cells that fit after the margin, using the fractional cell width.
  return std::max(1, static_cast<int>((viewport()->width() - kTextMargin) / cellWidth_));
}

int ConsolePane::TopLine() const {
  const std::uint64_t removed = lines_.removedLeadingLines();
  const int maxTop = std::max(0, lines_.count() - VisibleLines());
  // topLine_ is a store line number; if it has been trimmed away the view starts at the first kept
  // line. Example: topLine_ 120 with 100 removed gives index 20, capped by maxTop.
  if (topLine_ <= removed) return 0;
  return static_cast<int>(std::min<std::uint64_t>(topLine_ - removed, static_cast<std::uint64_t>(maxTop)));
}

void ConsolePane::SetTopLine(int index) {
  const int maxTop = std::max(0, lines_.count() - VisibleLines());
  index = std::clamp(index, 0, maxTop);
  topLine_ = lines_.removedLeadingLines() + static_cast<std::uint64_t>(index);
  // Records whether this placement shows the end, so Flush and resizeEvent can keep following new
  // output.
  wasAtEnd_ = index == maxTop;
}

void ConsolePane::UpdateScrollBars() {
  // Changing ranges and values calls scrollContentsBy; the flag keeps those calls from writing the
  // bars' values back into the view.
  syncingScrollBars_ = true;
  QScrollBar* vertical = verticalScrollBar();
  vertical->setPageStep(VisibleLines());
  vertical->setRange(0, std::max(0, lines_.count() - VisibleLines()));
  vertical->setValue(TopLine());
  QScrollBar* horizontal = horizontalScrollBar();
  const int columns = VisibleColumns();
  horizontal->setPageStep(columns);
  // The range reaches one cell past the longest line, the cell a selected line break is painted
  // in.
  horizontal->setRange(0, std::max(0, static_cast<int>(longestLine_) + 1 - columns));
  // A shrunken range pulls leftColumn_ back inside it.
  leftColumn_ = std::clamp(leftColumn_, 0, horizontal->maximum());
  horizontal->setValue(leftColumn_);
  syncingScrollBars_ = false;
}

void ConsolePane::scrollContentsBy(int, int) {
  if (syncingScrollBars_) return;
  // The user moved a bar, so the view takes the bars' values.
  SetTopLine(verticalScrollBar()->value());
  leftColumn_ = horizontalScrollBar()->value();
  viewport()->update();
}

void ConsolePane::UpdateMetrics() {
  const QFontMetrics metrics(font());
  // Fractional: text is laid out with the glyphs' exact advances, and a cell
  // width rounded to whole pixels would drift off the text along a line.
  const QFontMetricsF exact(font());
  // The advance of 'M' is the cell width; at least one pixel so divisions by it stay finite.
  cellWidth_ = std::max<qreal>(1, exact.horizontalAdvance(QLatin1Char('M')));
  lineHeight_ = std::max(1, metrics.lineSpacing());
  ascent_ = metrics.ascent();
  for (int c = 0; c < 256; ++c) {
    Glyph glyph = Glyph::blank;
    // Characters 0 to 31 and 127 to 159 are controls and stay blank; every other character is
    // measured.
    if (c >= 32 && !(c >= 127 && c < 160)) {
      const qreal advance = exact.horizontalAdvance(QChar(static_cast<char16_t>(c)));
      // A glyph within 0.01 pixels of the cell width can be drawn in a run; any other width is
      // drawn alone at its own cell.
      glyph = std::abs(advance - cellWidth_) < 0.01 ? Glyph::inRun : Glyph::alone;
    }
    glyphs_[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(glyph);
  }
  if (QScreen* shown = screen()) {
    const qreal rate = shown->refreshRate();
    // Only refresh rates from 20 to 500 Hz are used: 60 Hz gives 17 ms, 144 Hz gives 7 ms.
    if (rate >= 20 && rate <= 500) frameMs_ = static_cast<int>(std::lround(1000.0 / rate));
  }
  verticalScrollBar()->setSingleStep(1);
}

void ConsolePane::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    // A new font changes cell width, line height and glyph widths, so the ranges and the picture
    // are redone.
    UpdateMetrics();
    UpdateScrollBars();
    viewport()->update();
  }
  QAbstractScrollArea::changeEvent(event);
}

void ConsolePane::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const bool atEnd = wasAtEnd_;
  // Keeps the end in view across a resize: SetTopLine clamps the line count to the new maxTop.
  if (atEnd) SetTopLine(lines_.count());
  UpdateScrollBars();
  // The find bar sits in the viewport's top-right corner, 300 pixels or its preferred width if
  // larger, but never wider than the viewport.
  const int barWidth = std::min(viewport()->width(), std::max(300, findBar_->sizeHint().width()));
  findBar_->setGeometry(viewport()->x() + viewport()->width() - barWidth, viewport()->y(), barWidth,
                        findBar_->sizeHint().height());
}

ConsolePosition ConsolePane::Clamped(ConsolePosition position) const {
  const std::uint64_t removed = lines_.removedLeadingLines();
  const int count = lines_.count();
  // A position above the kept lines, or any position in an empty store, becomes the start of the
  // first kept line.
  if (count == 0 || position.line < removed) return {removed, 0};
  const std::uint64_t last = removed + static_cast<std::uint64_t>(count - 1);
  // A position below the last line becomes the end of the last line.
  if (position.line > last) return {last, static_cast<int>(lines_.text(count - 1).size())};
  const std::string_view line = lines_.text(IndexOf(position.line));
  const int column = std::clamp(position.column, 0, static_cast<int>(line.size()));
  // In a UTF-8 line a column inside a sequence moves back to its character's start.
  return {position.line, Utf8Line(IndexOf(position.line)) ? CharacterStart(line, column) : column};
}

// The line must not have been trimmed: the unsigned difference would otherwise wrap.
int ConsolePane::IndexOf(std::uint64_t line) const { return static_cast<int>(line - lines_.removedLeadingLines()); }

bool ConsolePane::HasSelection() const { return SelectionStart() != SelectionEnd(); }

// Both ends are clamped, so a selection over lines that were trimmed shrinks to the kept text.
ConsolePosition ConsolePane::SelectionStart() const { return Clamped(std::min(anchor_, caret_)); }

ConsolePosition ConsolePane::SelectionEnd() const { return Clamped(std::max(anchor_, caret_)); }

void ConsolePane::Select(ConsolePosition anchor, ConsolePosition caret) {
  anchor_ = anchor;
  caret_ = caret;
  viewport()->update();
}

void ConsolePane::SelectAll() {
  const std::uint64_t removed = lines_.removedLeadingLines();
  const int count = lines_.count();
  if (count == 0) return;
  Select({removed, 0},
         {removed + static_cast<std::uint64_t>(count - 1), static_cast<int>(lines_.text(count - 1).size())});
}

void ConsolePane::ClearSelection() { Select(caret_, caret_); }

std::string ConsolePane::SelectedText() const {
  const ConsolePosition start = SelectionStart();
  const ConsolePosition end = SelectionEnd();
  std::string text;
  // An empty selection yields no text; otherwise lines from start to end are joined, each cut at
  // the selection's columns.
  for (std::uint64_t line = start.line; line <= end.line && start != end; ++line) {
    const std::string_view whole = lines_.text(IndexOf(line));
    const std::size_t from = line == start.line ? static_cast<std::size_t>(start.column) : 0;
    const std::size_t to = line == end.line ? static_cast<std::size_t>(end.column) : whole.size();
    // The store's raw bytes, each line in its own encoding.
    text.append(whole.substr(from, to - from));
    if (line != end.line) text += '\n';
  }
  return text;
}

void ConsolePane::Copy() {
  if (!HasSelection()) return;
  // The clipboard gets SelectedString, in which each line was decoded in its own encoding.
  QApplication::clipboard()->setText(SelectedString());
}

void ConsolePane::ShowFind() {
  const int barWidth = std::min(viewport()->width(), std::max(300, findBar_->sizeHint().width()));
  findBar_->setGeometry(viewport()->x() + viewport()->width() - barWidth, viewport()->y(), barWidth,
                        findBar_->sizeHint().height());
  // Only a selection within one line becomes the search text.
  if (HasSelection() && SelectionStart().line == SelectionEnd().line) {
    findBar_->TextField()->setText(SelectedString());
  }
  findBar_->show();
  findBar_->raise();
  findBar_->TextField()->setFocus();
  findBar_->TextField()->selectAll();
  viewport()->update();
}

QString ConsolePane::ToText(std::string_view text, TextEncoding encoding) {
  const auto size = static_cast<qsizetype>(text.size());
  return encoding == TextEncoding::utf8 ? QString::fromUtf8(text.data(), size) : QString::fromLatin1(text.data(), size);
}

QString ConsolePane::ToText(std::string_view text) const { return ToText(text, lines_.insertEncoding()); }

std::string ConsolePane::ShownText() const {
  std::string text;
  int count = lines_.count();
  // An empty last line (the current line after a break) is dropped so the text does not end with
  // two LFs.
  if (count > 0 && lines_.text(count - 1).empty()) --count;
  std::size_t bytes = 0;
  for (int index = 0; index < count; ++index) bytes += lines_.text(index).size() + 1;
  // Reserves the bytes plus an eighth for characters that take more bytes once written as UTF-8.
  text.reserve(bytes + bytes / 8);
  for (int index = 0; index < count; ++index) {
    const std::string_view line = lines_.text(index);
    if (lines_.encoding(index) == TextEncoding::utf8) {
      // As shown: a byte that belongs to no sequence is written as the
      // character that stands for it.
      text += ToText(line, TextEncoding::utf8).toUtf8().toStdString();
    } else {
      AppendLatin1AsUtf8(line, text);
    }
    text += '\n';
  }
  return text;
}

QString ConsolePane::SelectedString() const {
  const ConsolePosition start = SelectionStart();
  const ConsolePosition end = SelectionEnd();
  QString text;
  for (std::uint64_t line = start.line; line <= end.line && start != end; ++line) {
    const int index = IndexOf(line);
    const std::string_view whole = lines_.text(index);
    const std::size_t from = line == start.line ? static_cast<std::size_t>(start.column) : 0;
    const std::size_t to = line == end.line ? static_cast<std::size_t>(end.column) : whole.size();
    // Each piece is decoded in its own line's encoding, so lines of both encodings copy as shown.
    text += ToText(whole.substr(from, to - from), lines_.encoding(index));
    if (line != end.line) text += QLatin1Char('\n');
  }
  return text;
}

// Sets only the encoding for text inserted from now on; stored lines keep theirs.
void ConsolePane::SetUtf8(bool utf8) { lines_.setInsertEncoding(utf8 ? TextEncoding::utf8 : TextEncoding::latin1); }

bool ConsolePane::Utf8() const { return lines_.insertEncoding() == TextEncoding::utf8; }

bool ConsolePane::Utf8Line(int index) const { return lines_.encoding(index) == TextEncoding::utf8; }

bool ConsolePane::Find(std::string_view text, SearchDirection direction, MatchCase matchCase) {
  return FindString(ToText(text), direction, matchCase);
}

bool ConsolePane::FindString(const QString& searched, SearchDirection direction, MatchCase matchCase) {
  // Flushing first brings the view and the store's caret up to date, so the search starts from
  // what the pane shows.
  Flush();
  const ConsoleSearch search(searched, matchCase);
  // With a selection the search starts at its start and says so through SearchOrigin; otherwise it
  // starts at the caret, clamped to the kept text.
  const bool fromSelection = HasSelection();
  const std::optional<ConsoleMatch> found =
      search.Find(lines_, fromSelection ? SelectionStart() : Clamped(caret_),
                  fromSelection ? SearchOrigin::selection : SearchOrigin::caret, direction);
  if (!found) return false;
  Select(found->start, found->end);
  // The end is scrolled into view first and the start last, so when the match is longer than the
  // view its start is what stays visible.
  ScrollToPosition(found->end);
  ScrollToPosition(found->start);
  return true;
}

void ConsolePane::ScrollToPosition(ConsolePosition position) {
  position = Clamped(position);
  const int index = IndexOf(position.line);
  const int top = TopLine();
  // Vertically, a line above the view comes in at the top edge, one below it at the bottom edge.
  if (index < top) {
    SetTopLine(index);
  } else if (index >= top + VisibleLines()) {
    SetTopLine(index - VisibleLines() + 1);
  }
  const int columns = VisibleColumns();
  const int cell = LineCells(lines_.text(index), Utf8Line(index)).Of(position.column);
  if (cell < leftColumn_) {
    // A quarter of the view is kept as margin: with 80 columns, cell 10 with leftColumn_ 50 gives
    // 0, and cell 200 with leftColumn_ 0 gives 140.
    leftColumn_ = std::max(0, cell - columns / 4);
  } else if (cell > leftColumn_ + columns) {
    leftColumn_ = cell - columns + columns / 4;
  }
  UpdateScrollBars();
  viewport()->update();
}

ConsolePosition ConsolePane::PositionAt(QPoint point) const {
  const std::uint64_t removed = lines_.removedLeadingLines();
  const int count = lines_.count();
  if (count == 0) return {removed, 0};
  // A point above the viewport gives row -1, since integer division would round it to row 0; the
  // index is then clamped to the store.
  const int row = point.y() < 0 ? -1 : point.y() / lineHeight_;
  const int index = std::clamp(TopLine() + row, 0, count - 1);
  // A fractional cell within the line, measured from the margin and shifted by the horizontal
  // scroll.
  const double cell = leftColumn_ + (point.x() - kTextMargin) / cellWidth_;
  // ColumnNearest picks the nearer character boundary, so a click in the right half of a character
  // or tab lands after it.
  return {removed + static_cast<std::uint64_t>(index),
          LineCells(lines_.text(index), Utf8Line(index)).ColumnNearest(cell)};
}

QPoint ConsolePane::PointOf(ConsolePosition position) const {
  const int index = static_cast<int>(static_cast<std::int64_t>(position.line) -
                                     static_cast<std::int64_t>(lines_.removedLeadingLines()));
  // A line outside the store takes the column as its cell, so positions on trimmed lines still
  // give a point.
  const bool inStore = index >= 0 && index < lines_.count();
  const int cell = inStore ? LineCells(lines_.text(index), Utf8Line(index)).Of(position.column) : position.column;
  // Lines above the top line give a negative y.
  return {static_cast<int>(std::lround(CellX(cell))), (index - TopLine()) * lineHeight_};
}

qreal ConsolePane::CellX(int cell) const { return kTextMargin + (cell - leftColumn_) * cellWidth_; }

void ConsolePane::paintEvent(QPaintEvent*) {
  ++paintCount_;
  QPainter painter(viewport());
  // Fills the background itself, since autofill is off.
  painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  painter.setFont(font());

  PaintFrame frame;
  // One more column than fit whole, for the partly visible cell on the right.
  frame.columns = VisibleColumns() + 1;
  frame.selectionStart = SelectionStart();
  frame.selectionEnd = SelectionEnd();
  // Match highlights are painted only while the find bar is shown.
  if (findBar_->isVisible()) frame.find = findBar_->Highlighted();
  const int count = lines_.count();
  const int top = TopLine();
  const int rows = VisibleLines() + 1;  // and the partly visible one
  for (int row = 0; row < rows && top + row < count; ++row) PaintLine(painter, frame, top + row, row * lineHeight_);
}

void ConsolePane::PaintLine(QPainter& painter, const PaintFrame& frame, int index, int y) const {
  const QPalette& colors = palette();
  const std::uint64_t number = lines_.removedLeadingLines() + static_cast<std::uint64_t>(index);
  const std::string_view line = lines_.text(index);
  const int length = static_cast<int>(line.size());
  const TextEncoding encoding = lines_.encoding(index);
  const bool utf8 = encoding == TextEncoding::utf8;
  // Built once per painted line; highlights, selection and text all take their cells from it, so
  // they line up.
  const LineCells cells(line, utf8);
  const auto cellX = [this](int cell) { return CellX(cell); };
  const auto span = [&](int fromCell, int toCell) {
    return QRectF(CellX(fromCell), y, CellX(toCell) - CellX(fromCell), lineHeight_);
  };
  // Match backgrounds are painted first, so the selection's fill covers them where they overlap.
  frame.find.ForEachMatch(line, encoding, [&](std::size_t at, std::ptrdiff_t matched) {
    painter.fillRect(span(cells.Of(static_cast<int>(at)), cells.Of(static_cast<int>(at) + static_cast<int>(matched))),
                     kMatchBackground);
  });

  // Selected characters of this line; the line break counts as one cell.
  int selectedFrom = 0;
  int selectedTo = 0;
  if (frame.selectionStart != frame.selectionEnd && number >= frame.selectionStart.line &&
      number <= frame.selectionEnd.line) {
    selectedFrom = number == frame.selectionStart.line ? frame.selectionStart.column : 0;
    // A selection that goes on past this line covers length + 1, which paints one extra cell after
    // the text for the line break.
    selectedTo = number == frame.selectionEnd.line ? frame.selectionEnd.column : length + 1;
    const int toCell = selectedTo > length ? cells.Width() + 1 : cells.Of(selectedTo);
    painter.fillRect(span(cells.Of(selectedFrom), toCell), colors.color(QPalette::Highlight));
  }

  // Only characters reaching into the visible cells are drawn.
  const auto [shownFrom, shownTo] = ColumnsInView(cells, length, leftColumn_, leftColumn_ + frame.columns);
  const Rgb rgb = lines_.color(index);
  const QColor lineColor(rgb.red, rgb.green, rgb.blue);
  // Each part is cut to the shown columns; an empty part draws nothing.
  const auto drawPart = [&](int from, int to, const QColor& color) {
    from = std::max(from, shownFrom);
    to = std::min(to, shownTo);
    if (from >= to) return;
    painter.setPen(color);
    DrawText(painter, line, cells, from, to, y + ascent_, glyphs_, utf8, cellX);
  };
  // The selected characters are drawn in the highlighted-text colour, between two parts in the
  // line's own colour.
  if (selectedFrom < selectedTo) {
    drawPart(shownFrom, selectedFrom, lineColor);
    drawPart(selectedFrom, selectedTo, colors.color(QPalette::HighlightedText));
    drawPart(selectedTo, shownTo, lineColor);
  } else {
    drawPart(shownFrom, shownTo, lineColor);
  }
}

void ConsolePane::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  // Flushing first makes the click map onto the lines as they are now.
  Flush();
  const ConsolePosition at = PositionAt(event->position().toPoint());
  if (event->modifiers() & Qt::ShiftModifier) {
    // Shift-click extends from the caret when nothing was selected, and otherwise keeps the
    // existing anchor.
    if (!HasSelection()) anchor_ = Clamped(caret_);
    caret_ = at;
  } else {
    anchor_ = at;
    caret_ = at;
  }
  // Later mouse moves update the caret until the left button is released.
  selecting_ = true;
  viewport()->update();
}

void ConsolePane::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_) return;
  const QPoint point = event->position().toPoint();
  // Dragging past the top or bottom edge scrolls one line per move.
  if (point.y() < 0) {
    SetTopLine(TopLine() - 1);
  } else if (point.y() >= viewport()->height()) {
    SetTopLine(TopLine() + 1);
  }
  // The bars follow an edge scroll before the caret is placed, and PositionAt already uses the new
  // top line.
  UpdateScrollBars();
  caret_ = PositionAt(point);
  viewport()->update();
}

void ConsolePane::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) selecting_ = false;
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void ConsolePane::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  Flush();
  const ConsolePosition at = PositionAt(event->position().toPoint());
  const std::string_view line = lines_.text(IndexOf(at.line));
  // An empty line has no word to select.
  if (line.empty()) return;
  if (Utf8Line(IndexOf(at.line))) {
    SelectUtf8Word(at, line);
    return;
  }
  // A click past the end selects the last byte; a byte that is no word character is selected
  // alone.
  int from = std::min(at.column, static_cast<int>(line.size()) - 1);
  int to = from + 1;
  // In a Latin-1 line each byte is a character; the word grows both ways over word bytes.
  if (IsWordCharacter(static_cast<unsigned char>(line[static_cast<std::size_t>(from)]))) {
    while (from > 0 && IsWordCharacter(static_cast<unsigned char>(line[static_cast<std::size_t>(from - 1)]))) --from;
    while (to < static_cast<int>(line.size()) &&
           IsWordCharacter(static_cast<unsigned char>(line[static_cast<std::size_t>(to)])))
      ++to;
  }
  Select({at.line, from}, {at.line, to});
  // A double click ends any drag, so moving the mouse afterwards keeps the word selected.
  selecting_ = false;
}

void ConsolePane::SelectUtf8Word(ConsolePosition at, std::string_view line) {
  const auto isWord = [line](int column) {
    const auto place = static_cast<std::size_t>(column);
    return IsWordCodePoint(Utf8CharacterCode(line, place, Utf8CharacterLength(line, place)));
  };
  const int size = static_cast<int>(line.size());
  // A click past the end selects the last character, and the column is moved back to its
  // character's start.
  int from = CharacterStart(line, std::min(at.column, size - 1));
  int to = from + CharacterLength(line, static_cast<std::size_t>(from));
  // The word grows character by character in both directions; a non-word character is selected by
  // itself.
  if (isWord(from)) {
    while (from > 0 && isWord(CharacterStart(line, from - 1))) from = CharacterStart(line, from - 1);
    while (to < size && isWord(to)) to += CharacterLength(line, static_cast<std::size_t>(to));
  }
  Select({at.line, from}, {at.line, to});
  selecting_ = false;
}

void ConsolePane::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::Find)) {
    ShowFind();
  } else if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
    SetTopLine(0);
    UpdateScrollBars();
    viewport()->update();
  } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
    // SetTopLine clamps, so the line count here means the last page.
    SetTopLine(lines_.count());
    UpdateScrollBars();
    viewport()->update();
  } else if (event->key() == Qt::Key_Home) {
    // Setting the bar's value calls scrollContentsBy, which moves leftColumn_ and repaints.
    horizontalScrollBar()->setValue(0);
  } else if (event->key() == Qt::Key_End) {
    horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
  } else if (event->key() == Qt::Key_Escape && findBar_->isVisible()) {
    findBar_->hide();
    viewport()->update();
  } else if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
    // The context menu from the keyboard opens over the middle of the pane.
    if (contextMenu_) contextMenu_->popup(viewport()->mapToGlobal(viewport()->rect().center()));
  } else {
    QAbstractScrollArea::keyPressEvent(event);
  }
}

void ConsolePane::contextMenuEvent(QContextMenuEvent* event) {
  // A right click shows the menu where the mouse is, if a menu was set.
  if (contextMenu_) contextMenu_->popup(event->globalPos());
}

}  // namespace kestrova
