// The console pane: frame-paced painting of the visible lines, selection, copy and find.
#include "app/gui/console_pane.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace kestrova {
namespace {

constexpr int kTextMargin = 2;  // pixels between the viewport's left edge and cell 0
constexpr int kTabStop = 8;     // a tab reaches to the next multiple of this many cells
const QColor kMatchBackground(255, 226, 110);

// The cell after a character that starts at cell.
int CellAfter(int cell, char c) { return c == '\t' ? (cell / kTabStop + 1) * kTabStop : cell + 1; }

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool HasNonAscii(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
}

// With UTF-8, the bytes the character at `at` takes: a well-formed sequence's
// length, else 1 (a byte of its own, drawn as U+FFFD).
int SequenceLength(std::string_view line, std::size_t at) {
  const auto lead = static_cast<unsigned char>(line[at]);
  if (lead < 0xC2 || lead > 0xF4) return 1;
  int length = 2;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xF0) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else if (lead >= 0xE0) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  }
  if (at + static_cast<std::size_t>(length) > line.size()) return 1;
  const auto second = static_cast<unsigned char>(line[at + 1]);
  if (second < low || second > high) return 1;
  for (int i = 2; i < length; ++i) {
    if (!IsContinuation(line[at + static_cast<std::size_t>(i)])) return 1;
  }
  return length;
}

// With UTF-8, whether column `at` starts a character (is not inside a
// sequence); the line's end does.
bool StartsCharacter(std::string_view line, std::size_t at) {
  if (at >= line.size() || !IsContinuation(line[at])) return true;
  for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
    if (!IsContinuation(line[at - back])) return SequenceLength(line, at - back) <= static_cast<int>(back);
  }
  return true;
}

// The start of the character that column lies in.
int CharacterStart(std::string_view line, int column) {
  while (column > 0 && !StartsCharacter(line, static_cast<std::size_t>(column))) --column;
  return column;
}

// With UTF-8, the code point of the character of `length` bytes at `at`; a
// byte of its own above ASCII gives a value beyond Unicode (0x110000 + the
// byte), so that it matches only itself.
char32_t CodePointAt(std::string_view line, std::size_t at, int length) {
  const auto lead = static_cast<unsigned char>(line[at]);
  if (length == 1) return lead < 0x80 ? char32_t{lead} : char32_t{0x110000} + lead;
  char32_t code = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i)
    code = (code << 6) | (static_cast<unsigned char>(line[at + static_cast<std::size_t>(i)]) & 0x3F);
  return code;
}

constexpr char32_t kNotUnicode = 0x110000;

char32_t Folded(char32_t code) { return code < kNotUnicode ? QChar::toCaseFolded(code) : code; }

// Cells a whole line takes, without building a LineCells when the line has
// one cell per byte.
int WidthInCells(std::string_view line, bool utf8);

// Where the characters of one line are drawn: one cell each, except that a
// tab reaches to the next multiple of kTabStop cells, as in a terminal.
// Painting, clicks, selection and find highlights all go through it, so they
// agree with each other and with what is drawn.
class LineCells {
 public:
  // utf8: the line is UTF-8, each character (a sequence, or a byte that is
  // none) takes one cell at its first byte and the sequence's other bytes
  // none.
  LineCells(std::string_view line, bool utf8) : size_(line.size()) {
    const bool tabs = std::memchr(line.data(), '\t', line.size()) != nullptr;
    const bool sequences = utf8 && HasNonAscii(line);
    if (!tabs && !sequences) return;
    starts_.reserve(line.size() + 1);
    int cell = 0;
    for (std::size_t at = 0; at < line.size();) {
      const int length = sequences ? SequenceLength(line, at) : 1;
      starts_.insert(starts_.end(), static_cast<std::size_t>(length), cell);
      cell = CellAfter(cell, line[at]);
      at += static_cast<std::size_t>(length);
    }
    starts_.push_back(cell);
  }

  // The cell at which the character at column starts; the line's end for a
  // column at or past it.
  int Of(int column) const {
    const std::size_t at = std::min(static_cast<std::size_t>(std::max(column, 0)), size_);
    return starts_.empty() ? static_cast<int>(at) : starts_[at];
  }
  int Width() const { return Of(static_cast<int>(size_)); }
  // Whether a column's cell differs from the column (tabs or sequences).
  bool Mapped() const { return !starts_.empty(); }
  // Whether a column starts a character (every column does unless the line
  // holds UTF-8 sequences).
  bool Starts(int column) const {
    const auto at = static_cast<std::size_t>(column);
    return starts_.empty() || column <= 0 || at >= size_ || starts_[at] != starts_[at - 1];
  }

  // The character column whose start is nearest to a point within the cells
  // (in cells, fractional): a point in the first half of a character's
  // cells lies before it, one in the second half after it.
  int ColumnNearest(double cell) const {
    const int size = static_cast<int>(size_);
    if (starts_.empty()) return std::clamp(static_cast<int>(std::lround(cell)), 0, size);
    for (int column = 0; column < size;) {
      int next = column + 1;
      while (next < size && !Starts(next)) ++next;
      if (cell < (starts_[static_cast<std::size_t>(column)] + starts_[static_cast<std::size_t>(next)]) / 2.0) {
        return column;
      }
      column = next;
    }
    return size;
  }

 private:
  std::size_t size_;
  std::vector<int> starts_;  // per byte, then the end; empty: cell == column
};

int WidthInCells(std::string_view line, bool utf8) {
  if (utf8 && HasNonAscii(line)) return LineCells(line, true).Width();
  if (std::memchr(line.data(), '\t', line.size()) == nullptr) return static_cast<int>(line.size());
  int cell = 0;
  for (const char c : line) cell = CellAfter(cell, c);
  return cell;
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

Glyph GlyphOf(const GlyphTable& glyphs, char c) { return static_cast<Glyph>(glyphs[static_cast<unsigned char>(c)]); }

// Characters [from, to) of a line that reach into the cells [leftCell,
// endCell).
std::pair<int, int> ColumnsInView(const LineCells& cells, int size, int leftCell, int endCell) {
  if (!cells.Mapped()) return {std::min(leftCell, size), std::min(endCell, size)};
  int from = 0;
  while (from < size && cells.Of(from + 1) <= leftCell) ++from;
  while (!cells.Starts(from)) --from;
  int to = from;
  while (to < size && cells.Of(to) < endCell) ++to;
  return {from, to};
}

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
    if (utf8 && (static_cast<unsigned char>(line[static_cast<std::size_t>(column)]) & 0x80) != 0) {
      const auto at = static_cast<std::size_t>(column);
      const int length = SequenceLength(line, at);
      const char32_t code = CodePointAt(line, at, length);
      if (code < 0x80 || code >= 0xA0) {
        const QString text = length == 1 ? QString(QChar::ReplacementCharacter)
                                         : QString::fromUtf8(line.data() + at, static_cast<qsizetype>(length));
        painter.drawText(QPointF(cellX(cells.Of(column)), baseline), text);
      }
      column += length;
      continue;
    }
    const Glyph glyph = GlyphOf(glyphs, line[static_cast<std::size_t>(column)]);
    if (glyph == Glyph::blank) {
      ++column;
      continue;
    }
    int end = column + 1;
    if (glyph == Glyph::inRun) {
      while (end < to && GlyphOf(glyphs, line[static_cast<std::size_t>(end)]) == Glyph::inRun &&
             !(utf8 && (static_cast<unsigned char>(line[static_cast<std::size_t>(end)]) & 0x80) != 0)) {
        ++end;
      }
    }
    painter.drawText(QPointF(cellX(cells.Of(column)), baseline),
                     QString::fromLatin1(line.data() + column, static_cast<qsizetype>(end - column)));
    column = end;
  }
}

bool IsWordCharacter(unsigned char c) { return QChar(static_cast<char16_t>(c)).isLetterOrNumber() || c == '_'; }

bool IsWordCodePoint(char32_t c) { return c < kNotUnicode && (QChar::isLetterOrNumber(c) || c == U'_'); }

}  // namespace

ConsolePane::ConsolePane(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::ClickFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(1);

  for (int c = 0; c < 256; ++c) {
    const QChar lower = QChar(static_cast<char16_t>(c)).toLower();
    foldTable_[static_cast<std::size_t>(c)] = static_cast<unsigned char>(lower.unicode() < 256 ? lower.unicode() : c);
  }

  frameTimer_.setSingleShot(true);
  frameTimer_.setTimerType(Qt::PreciseTimer);
  connect(&frameTimer_, &QTimer::timeout, this, &ConsolePane::Flush);
  sinceFlush_.start();
  lines_.onChange = [this] { StoreChanged(); };

  findBar_ = new ConsoleFindBar(this);
  findBar_->hide();
  UpdateMetrics();
}

ConsolePane::~ConsolePane() { lines_.onChange = nullptr; }

void ConsolePane::SetContextMenu(QMenu* menu) { contextMenu_ = menu; }

void ConsolePane::StoreChanged() {
  // Called for every change of the store, possibly millions of times a
  // second: only arm the frame timer.
  if (flushPending_) return;
  flushPending_ = true;
  const auto waited = static_cast<int>(sinceFlush_.elapsed());
  frameTimer_.start(std::max(0, frameMs_ - waited));
}

void ConsolePane::Flush() {
  flushPending_ = false;
  frameTimer_.stop();
  sinceFlush_.restart();

  const int count = lines_.count();
  const bool changed = lines_.changeCount() != seenChanges_;
  ScanNewLines();

  const std::uint64_t scrolls = lines_.scrollRequests();
  const std::int64_t caret = lines_.caretPosition();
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
    const std::uint64_t down = scrolls - seenScrollRequests_;
    SetTopLine(static_cast<int>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(TopLine()) + down, static_cast<std::uint64_t>(maxTop))));
  } else if (changed && wasAtEnd_) {
    // Text added while the end was in view (a message of the program's own)
    // keeps the end in view.
    SetTopLine(maxTop);
  } else {
    SetTopLine(TopLine());
  }
  seenScrollRequests_ = scrolls;
  seenCaret_ = caret;

  UpdateScrollBars();
  seenChanges_ = lines_.changeCount();
  if (changed && OnChange) OnChange();
  viewport()->update();
}

void ConsolePane::ScanNewLines() {
  // The longest line is kept from the lines that arrived since the last
  // frame and the current line (the only one that grows), never a full scan.
  const std::uint64_t removed = lines_.removedLeadingLines();
  const int count = lines_.count();
  if (count == 0) {
    scannedUpTo_ = removed;
    return;
  }
  std::uint64_t from = std::max(scannedUpTo_, removed);
  const std::uint64_t end = removed + static_cast<std::uint64_t>(count);
  if (from >= end) from = end - 1;
  for (std::uint64_t line = from; line < end; ++line) {
    longestLine_ = std::max(
        longestLine_, static_cast<std::size_t>(WidthInCells(lines_.text(static_cast<int>(line - removed)),
                                                          Utf8Line(static_cast<int>(line - removed)))));
  }
  scannedUpTo_ = end - 1;
}

int ConsolePane::LineOfCharacter(std::int64_t position) const {
  // Walks from the end: the console logic puts the caret near the end.
  const int count = lines_.count();
  std::int64_t lineEnd = lines_.textLength();
  for (int index = count - 1; index > 0; --index) {
    const std::int64_t lineStart = lineEnd - static_cast<std::int64_t>(lines_.text(index).size());
    if (position >= lineStart) return index;
    lineEnd = lineStart - 2;  // the CR LF before this line
  }
  return 0;
}

int ConsolePane::VisibleLines() const { return std::max(1, viewport()->height() / lineHeight_); }

int ConsolePane::VisibleColumns() const {
  return std::max(1, static_cast<int>((viewport()->width() - kTextMargin) / cellWidth_));
}

int ConsolePane::TopLine() const {
  const std::uint64_t removed = lines_.removedLeadingLines();
  const int maxTop = std::max(0, lines_.count() - VisibleLines());
  if (topLine_ <= removed) return 0;
  return static_cast<int>(std::min<std::uint64_t>(topLine_ - removed, static_cast<std::uint64_t>(maxTop)));
}

void ConsolePane::SetTopLine(int index) {
  const int maxTop = std::max(0, lines_.count() - VisibleLines());
  index = std::clamp(index, 0, maxTop);
  topLine_ = lines_.removedLeadingLines() + static_cast<std::uint64_t>(index);
  wasAtEnd_ = index == maxTop;
}

void ConsolePane::UpdateScrollBars() {
  syncingScrollBars_ = true;
  QScrollBar* vertical = verticalScrollBar();
  vertical->setPageStep(VisibleLines());
  vertical->setRange(0, std::max(0, lines_.count() - VisibleLines()));
  vertical->setValue(TopLine());
  QScrollBar* horizontal = horizontalScrollBar();
  const int columns = VisibleColumns();
  horizontal->setPageStep(columns);
  horizontal->setRange(0, std::max(0, static_cast<int>(longestLine_) + 1 - columns));
  leftColumn_ = std::clamp(leftColumn_, 0, horizontal->maximum());
  horizontal->setValue(leftColumn_);
  syncingScrollBars_ = false;
}

void ConsolePane::scrollContentsBy(int, int) {
  if (syncingScrollBars_) return;
  SetTopLine(verticalScrollBar()->value());
  leftColumn_ = horizontalScrollBar()->value();
  viewport()->update();
}

void ConsolePane::UpdateMetrics() {
  const QFontMetrics metrics(font());
  // Fractional: text is laid out with the glyphs' exact advances, and a cell
  // width rounded to whole pixels would drift off the text along a line.
  const QFontMetricsF exact(font());
  cellWidth_ = std::max<qreal>(1, exact.horizontalAdvance(QLatin1Char('M')));
  lineHeight_ = std::max(1, metrics.lineSpacing());
  ascent_ = metrics.ascent();
  for (int c = 0; c < 256; ++c) {
    Glyph glyph = Glyph::blank;
    if (c >= 32 && !(c >= 127 && c < 160)) {
      const qreal advance = exact.horizontalAdvance(QChar(static_cast<char16_t>(c)));
      glyph = std::abs(advance - cellWidth_) < 0.01 ? Glyph::inRun : Glyph::alone;
    }
    glyphs_[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(glyph);
  }
  if (QScreen* shown = screen()) {
    const qreal rate = shown->refreshRate();
    if (rate >= 20 && rate <= 500) frameMs_ = static_cast<int>(std::lround(1000.0 / rate));
  }
  verticalScrollBar()->setSingleStep(1);
}

void ConsolePane::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    UpdateMetrics();
    UpdateScrollBars();
    viewport()->update();
  }
  QAbstractScrollArea::changeEvent(event);
}

void ConsolePane::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const bool atEnd = wasAtEnd_;
  if (atEnd) SetTopLine(lines_.count());
  UpdateScrollBars();
  const int barWidth = std::min(viewport()->width(), std::max(300, findBar_->sizeHint().width()));
  findBar_->setGeometry(viewport()->x() + viewport()->width() - barWidth, viewport()->y(), barWidth,
                        findBar_->sizeHint().height());
}

ConsolePosition ConsolePane::Clamped(ConsolePosition position) const {
  const std::uint64_t removed = lines_.removedLeadingLines();
  const int count = lines_.count();
  if (count == 0 || position.line < removed) return {removed, 0};
  const std::uint64_t last = removed + static_cast<std::uint64_t>(count - 1);
  if (position.line > last) return {last, static_cast<int>(lines_.text(count - 1).size())};
  const std::string_view line = lines_.text(IndexOf(position.line));
  const int column = std::clamp(position.column, 0, static_cast<int>(line.size()));
  return {position.line, Utf8Line(IndexOf(position.line)) ? CharacterStart(line, column) : column};
}

int ConsolePane::IndexOf(std::uint64_t line) const { return static_cast<int>(line - lines_.removedLeadingLines()); }

bool ConsolePane::HasSelection() const { return SelectionStart() != SelectionEnd(); }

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
  for (std::uint64_t line = start.line; line <= end.line && start != end; ++line) {
    const std::string_view whole = lines_.text(IndexOf(line));
    const std::size_t from = line == start.line ? static_cast<std::size_t>(start.column) : 0;
    const std::size_t to = line == end.line ? static_cast<std::size_t>(end.column) : whole.size();
    text.append(whole.substr(from, to - from));
    if (line != end.line) text += '\n';
  }
  return text;
}

void ConsolePane::Copy() {
  if (!HasSelection()) return;
  QApplication::clipboard()->setText(SelectedString());
}

void ConsolePane::ShowFind() {
  const int barWidth = std::min(viewport()->width(), std::max(300, findBar_->sizeHint().width()));
  findBar_->setGeometry(viewport()->x() + viewport()->width() - barWidth, viewport()->y(), barWidth,
                        findBar_->sizeHint().height());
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

QString ConsolePane::SelectedString() const {
  const ConsolePosition start = SelectionStart();
  const ConsolePosition end = SelectionEnd();
  QString text;
  for (std::uint64_t line = start.line; line <= end.line && start != end; ++line) {
    const int index = IndexOf(line);
    const std::string_view whole = lines_.text(index);
    const std::size_t from = line == start.line ? static_cast<std::size_t>(start.column) : 0;
    const std::size_t to = line == end.line ? static_cast<std::size_t>(end.column) : whole.size();
    text += ToText(whole.substr(from, to - from), lines_.encoding(index));
    if (line != end.line) text += QLatin1Char('\n');
  }
  return text;
}

void ConsolePane::SetUtf8(bool utf8) { lines_.setInsertEncoding(utf8 ? TextEncoding::utf8 : TextEncoding::latin1); }

bool ConsolePane::Utf8() const { return lines_.insertEncoding() == TextEncoding::utf8; }

bool ConsolePane::Utf8Line(int index) const { return lines_.encoding(index) == TextEncoding::utf8; }

ConsolePane::Needle::Needle(const QString& text) : utf8(text.toUtf8().toStdString()) {
  const bool inLatin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
  if (inLatin1) latin1 = text.toLatin1().toStdString();
}

const std::string* ConsolePane::Needle::In(TextEncoding encoding) const {
  if (encoding == TextEncoding::utf8) return &utf8;
  return latin1 ? &*latin1 : nullptr;
}

std::ptrdiff_t ConsolePane::MatchLength(std::string_view line, TextEncoding encoding, std::size_t at,
                                        std::string_view text, MatchCase matchCase) const {
  if (encoding == TextEncoding::utf8) return Utf8MatchLength(line, at, text, matchCase);
  return Matches(line, at, text, matchCase) ? static_cast<std::ptrdiff_t>(text.size()) : -1;
}

std::ptrdiff_t ConsolePane::Utf8MatchLength(std::string_view line, std::size_t at, std::string_view text,
                                            MatchCase matchCase) {
  if (!StartsCharacter(line, at)) return -1;
  std::size_t in = at;
  for (std::size_t of = 0; of < text.size();) {
    if (in >= line.size()) return -1;
    const int inLength = SequenceLength(line, in);
    const int ofLength = SequenceLength(text, of);
    char32_t a = CodePointAt(line, in, inLength);
    char32_t b = CodePointAt(text, of, ofLength);
    if (matchCase == MatchCase::ignore) {
      a = Folded(a);
      b = Folded(b);
    }
    if (a != b) return -1;
    in += static_cast<std::size_t>(inLength);
    of += static_cast<std::size_t>(ofLength);
  }
  return static_cast<std::ptrdiff_t>(in - at);
}

bool ConsolePane::Matches(std::string_view line, std::size_t at, std::string_view text, MatchCase matchCase) const {
  if (at + text.size() > line.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto a = static_cast<unsigned char>(line[at + i]);
    auto b = static_cast<unsigned char>(text[i]);
    if (matchCase == MatchCase::ignore) {
      a = foldTable_[a];
      b = foldTable_[b];
    }
    if (a != b) return false;
  }
  return true;
}

bool ConsolePane::Find(std::string_view text, SearchDirection direction, MatchCase matchCase) {
  return FindString(ToText(text), direction, matchCase);
}

bool ConsolePane::FindString(const QString& searched, SearchDirection direction, MatchCase matchCase) {
  Flush();
  const int count = lines_.count();
  if (searched.isEmpty() || count == 0) return false;
  // Each line is searched in its own encoding.
  const Needle needle(searched);
  const std::uint64_t removed = lines_.removedLeadingLines();
  const ConsolePosition from = HasSelection() ? SelectionStart() : Clamped(caret_);
  const int startIndex = IndexOf(from.line);

  // Lines are visited from the start line round to it again, so the start
  // line is looked at twice: first on one side of the start column, last on
  // the other.
  for (int step = 0; step <= count; ++step) {
    int index;
    if (direction == SearchDirection::forward) {
      index = (startIndex + step) % count;
    } else {
      index = ((startIndex - step) % count + count) % count;
    }
    const std::string_view line = lines_.text(index);
    const TextEncoding encoding = lines_.encoding(index);
    const std::string* pattern = needle.In(encoding);
    if (pattern == nullptr || pattern->empty()) continue;
    const std::string_view text = *pattern;
    if (line.size() < text.size()) continue;
    const auto lastStart = static_cast<std::ptrdiff_t>(line.size() - text.size());
    std::ptrdiff_t found = -1;
    std::ptrdiff_t matched = 0;
    if (direction == SearchDirection::forward) {
      std::ptrdiff_t begin = 0;
      std::ptrdiff_t end = lastStart;
      if (step == 0) begin = from.column + (HasSelection() ? 1 : 0);
      if (step == count) end = std::min<std::ptrdiff_t>(lastStart, from.column);
      for (std::ptrdiff_t at = begin; at <= end; ++at) {
        matched = MatchLength(line, encoding, static_cast<std::size_t>(at), text, matchCase);
        if (matched >= 0) {
          found = at;
          break;
        }
      }
    } else {
      std::ptrdiff_t begin = lastStart;
      std::ptrdiff_t end = 0;
      if (step == 0) begin = std::min<std::ptrdiff_t>(lastStart, from.column - 1);
      if (step == count) end = from.column;
      for (std::ptrdiff_t at = begin; at >= end; --at) {
        matched = MatchLength(line, encoding, static_cast<std::size_t>(at), text, matchCase);
        if (matched >= 0) {
          found = at;
          break;
        }
      }
    }
    if (found >= 0) {
      const std::uint64_t number = removed + static_cast<std::uint64_t>(index);
      const ConsolePosition start{number, static_cast<int>(found)};
      const ConsolePosition end{number, static_cast<int>(found + matched)};
      Select(start, end);
      ScrollToPosition(end);
      ScrollToPosition(start);
      return true;
    }
  }
  return false;
}

void ConsolePane::ScrollToPosition(ConsolePosition position) {
  position = Clamped(position);
  const int index = IndexOf(position.line);
  const int top = TopLine();
  if (index < top) {
    SetTopLine(index);
  } else if (index >= top + VisibleLines()) {
    SetTopLine(index - VisibleLines() + 1);
  }
  const int columns = VisibleColumns();
  const int cell = LineCells(lines_.text(index), Utf8Line(index)).Of(position.column);
  if (cell < leftColumn_) {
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
  const int row = point.y() < 0 ? -1 : point.y() / lineHeight_;
  const int index = std::clamp(TopLine() + row, 0, count - 1);
  const double cell = leftColumn_ + (point.x() - kTextMargin) / cellWidth_;
  return {removed + static_cast<std::uint64_t>(index), LineCells(lines_.text(index), Utf8Line(index)).ColumnNearest(cell)};
}

QPoint ConsolePane::PointOf(ConsolePosition position) const {
  const int index = static_cast<int>(static_cast<std::int64_t>(position.line) -
                                     static_cast<std::int64_t>(lines_.removedLeadingLines()));
  const bool inStore = index >= 0 && index < lines_.count();
  const int cell = inStore ? LineCells(lines_.text(index), Utf8Line(index)).Of(position.column) : position.column;
  return {static_cast<int>(std::lround(CellX(cell))), (index - TopLine()) * lineHeight_};
}

qreal ConsolePane::CellX(int cell) const { return kTextMargin + (cell - leftColumn_) * cellWidth_; }

void ConsolePane::paintEvent(QPaintEvent*) {
  ++paintCount_;
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  painter.setFont(font());

  PaintFrame frame;
  frame.columns = VisibleColumns() + 1;
  frame.selectionStart = SelectionStart();
  frame.selectionEnd = SelectionEnd();
  if (findBar_->isVisible()) frame.find = Needle(findBar_->TextField()->text());
  frame.findCase = findBar_->CaseMode();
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
  const LineCells cells(line, utf8);
  const auto cellX = [this](int cell) { return CellX(cell); };
  const auto span = [&](int fromCell, int toCell) {
    return QRectF(CellX(fromCell), y, CellX(toCell) - CellX(fromCell), lineHeight_);
  };
  const std::string* pattern = frame.find.In(encoding);
  const std::string_view findText = pattern != nullptr ? std::string_view(*pattern) : std::string_view();

  if (!findText.empty() && line.size() >= findText.size()) {
    for (std::size_t at = 0; at + findText.size() <= line.size(); ++at) {
      const std::ptrdiff_t matched = MatchLength(line, encoding, at, findText, frame.findCase);
      if (matched >= 0) {
        painter.fillRect(
            span(cells.Of(static_cast<int>(at)), cells.Of(static_cast<int>(at) + static_cast<int>(matched))),
            kMatchBackground);
      }
    }
  }

  // Selected characters of this line; the line break counts as one cell.
  int selectedFrom = 0;
  int selectedTo = 0;
  if (frame.selectionStart != frame.selectionEnd && number >= frame.selectionStart.line &&
      number <= frame.selectionEnd.line) {
    selectedFrom = number == frame.selectionStart.line ? frame.selectionStart.column : 0;
    selectedTo = number == frame.selectionEnd.line ? frame.selectionEnd.column : length + 1;
    const int toCell = selectedTo > length ? cells.Width() + 1 : cells.Of(selectedTo);
    painter.fillRect(span(cells.Of(selectedFrom), toCell), colors.color(QPalette::Highlight));
  }

  const auto [shownFrom, shownTo] = ColumnsInView(cells, length, leftColumn_, leftColumn_ + frame.columns);
  const Rgb rgb = lines_.color(index);
  const QColor lineColor(rgb.red, rgb.green, rgb.blue);
  const auto drawPart = [&](int from, int to, const QColor& color) {
    from = std::max(from, shownFrom);
    to = std::min(to, shownTo);
    if (from >= to) return;
    painter.setPen(color);
    DrawText(painter, line, cells, from, to, y + ascent_, glyphs_, utf8, cellX);
  };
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
  Flush();
  const ConsolePosition at = PositionAt(event->position().toPoint());
  if (event->modifiers() & Qt::ShiftModifier) {
    if (!HasSelection()) anchor_ = Clamped(caret_);
    caret_ = at;
  } else {
    anchor_ = at;
    caret_ = at;
  }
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
  if (line.empty()) return;
  if (Utf8Line(IndexOf(at.line))) {
    SelectUtf8Word(at, line);
    return;
  }
  int from = std::min(at.column, static_cast<int>(line.size()) - 1);
  int to = from + 1;
  if (IsWordCharacter(static_cast<unsigned char>(line[static_cast<std::size_t>(from)]))) {
    while (from > 0 && IsWordCharacter(static_cast<unsigned char>(line[static_cast<std::size_t>(from - 1)]))) --from;
    while (to < static_cast<int>(line.size()) &&
           IsWordCharacter(static_cast<unsigned char>(line[static_cast<std::size_t>(to)])))
      ++to;
  }
  Select({at.line, from}, {at.line, to});
  selecting_ = false;
}

void ConsolePane::SelectUtf8Word(ConsolePosition at, std::string_view line) {
  const auto isWord = [line](int column) {
    const auto place = static_cast<std::size_t>(column);
    return IsWordCodePoint(CodePointAt(line, place, SequenceLength(line, place)));
  };
  const int size = static_cast<int>(line.size());
  int from = CharacterStart(line, std::min(at.column, size - 1));
  int to = from + SequenceLength(line, static_cast<std::size_t>(from));
  if (isWord(from)) {
    while (from > 0 && isWord(CharacterStart(line, from - 1))) from = CharacterStart(line, from - 1);
    while (to < size && isWord(to)) to += SequenceLength(line, static_cast<std::size_t>(to));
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
    SetTopLine(lines_.count());
    UpdateScrollBars();
    viewport()->update();
  } else if (event->key() == Qt::Key_Home) {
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
  if (contextMenu_) contextMenu_->popup(event->globalPos());
}

ConsoleFindBar::ConsoleFindBar(ConsolePane* pane) : QWidget(pane), pane_(pane) {
  setObjectName(QStringLiteral("FindBar"));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(3);
  text_ = new QLineEdit(this);
  text_->setObjectName(QStringLiteral("FindText"));
  text_->setPlaceholderText(tr("Find"));
  next_ = new QToolButton(this);
  next_->setObjectName(QStringLiteral("FindNext"));
  next_->setText(tr("Next"));
  previous_ = new QToolButton(this);
  previous_->setObjectName(QStringLiteral("FindPrevious"));
  previous_->setText(tr("Previous"));
  matchCase_ = new QCheckBox(tr("Match case"), this);
  matchCase_->setObjectName(QStringLiteral("FindMatchCase"));
  close_ = new QToolButton(this);
  close_->setObjectName(QStringLiteral("FindClose"));
  close_->setText(QStringLiteral("x"));
  row->addWidget(text_, 1);
  row->addWidget(next_);
  row->addWidget(previous_);
  row->addWidget(matchCase_);
  row->addWidget(close_);

  connect(next_, &QToolButton::clicked, this, [this] { FindNext(); });
  connect(previous_, &QToolButton::clicked, this, [this] { FindPrevious(); });
  connect(close_, &QToolButton::clicked, this, [this] {
    hide();
    pane_->viewport()->update();
    pane_->setFocus();
  });
  connect(text_, &QLineEdit::textChanged, this, [this] {
    text_->setStyleSheet(QString());
    pane_->viewport()->update();
  });
  connect(matchCase_, &QCheckBox::toggled, this, [this] { pane_->viewport()->update(); });
}

MatchCase ConsoleFindBar::CaseMode() const { return matchCase_->isChecked() ? MatchCase::respect : MatchCase::ignore; }

bool ConsoleFindBar::Search(SearchDirection direction) {
  const bool found = pane_->FindString(text_->text(), direction, CaseMode());
  text_->setStyleSheet(found || text_->text().isEmpty() ? QString()
                                                        : QStringLiteral("QLineEdit { background: #ffb0b0; }"));
  return found;
}

bool ConsoleFindBar::FindNext() { return Search(SearchDirection::forward); }

bool ConsoleFindBar::FindPrevious() { return Search(SearchDirection::backward); }

void ConsoleFindBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (event->modifiers() & Qt::ShiftModifier) {
      FindPrevious();
    } else {
      FindNext();
    }
  } else if (event->key() == Qt::Key_Escape) {
    hide();
    pane_->viewport()->update();
    pane_->setFocus();
  } else {
    QWidget::keyPressEvent(event);
  }
}

}  // namespace kestrova
