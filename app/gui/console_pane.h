// The console pane: a read-only, monospace view of the console's line store
// that paints only the visible lines and repaints at most once per display frame.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/console_lines.h"
#include "app/gui/console_find_bar.h"
#include "app/gui/console_search.h"

class QMenu;
class QPainter;

namespace kestrova {

// The pane keeps its lines in a MemoryConsoleLines, which the console logic
// writes through. Every change of the store only marks the pane dirty; once
// per display frame the pane catches up: it moves the view as the recorded
// scroll and caret requests say, updates its scroll ranges, reports the change
// through OnChange and repaints the visible lines. Mouse selection, copy and a
// find bar work on the store's lines. Main thread only.
class ConsolePane : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit ConsolePane(QWidget* parent = nullptr);
  ~ConsolePane() override;

  // The store the console logic writes through and the pane paints from.
  MemoryConsoleLines& Lines() { return lines_; }
  const MemoryConsoleLines& Lines() const { return lines_; }

  // Whether the text handed to the store from now on is UTF-8 (false:
  // Latin-1, one character per byte, the default): the store's insertion
  // encoding. Each line is shown in the encoding it was received in, so
  // lines already shown stay as they are. In a UTF-8 line a character is a
  // sequence (or a byte that is none, shown as U+FFFD): it takes one cell,
  // positions never fall inside it, and copy, find and word selection work
  // on characters.
  void SetUtf8(bool utf8);
  bool Utf8() const;
  // 8-bit text as Qt text, in the insertion encoding (or the one given).
  QString ToText(std::string_view text) const;
  static QString ToText(std::string_view text, TextEncoding encoding);

  // Called at most once per display frame after the store changed (the
  // pane's change event): the console status labels hang on it.
  std::function<void()> OnChange;

  // The context menu shown on a right click; its owner keeps it alive.
  void SetContextMenu(QMenu* menu);

  // Brings the pane up to date with its store at once instead of at the next
  // frame (the frame's work: view, scroll ranges, OnChange, repaint request).
  void Flush();

  // Selection, as two positions (anchor: where it started; caret: where it
  // ends, possibly before the anchor). Empty when both are equal.
  bool HasSelection() const;
  // The store's bytes of the selection, each line's in its own encoding.
  std::string SelectedText() const;
  // The selection's characters (lines joined by LF).
  QString SelectedString() const;
  // Every kept line as shown, in UTF-8, each followed by LF; an empty last
  // line (the current line after a line break) is left out.
  std::string ShownText() const;
  void Select(ConsolePosition anchor, ConsolePosition caret);
  void SelectAll();
  void ClearSelection();
  ConsolePosition SelectionStart() const;
  ConsolePosition SelectionEnd() const;

  // Copies the selected text to the clipboard (lines joined by LF); nothing
  // when the selection is empty.
  void Copy();

  // Shows the find bar over the pane and puts the focus in its text field.
  void ShowFind();
  ConsoleFindBar* FindBar() const { return findBar_; }
  // Finds the next (or previous) occurrence of text (in the insertion
  // encoding; each line is searched in its own) from the current
  // selection on, wrapping around the end; selects it and scrolls it into
  // view. Returns false (selection unchanged) when the text does not occur.
  bool Find(std::string_view text, SearchDirection direction, MatchCase matchCase);
  // The same for text as characters.
  bool FindString(const QString& text, SearchDirection direction, MatchCase matchCase);

  // The view: index of the first visible line, first visible column (cell),
  // and how many whole lines and cells fit.
  int TopLine() const;
  int LeftColumn() const { return leftColumn_; }
  int VisibleLines() const;
  int VisibleColumns() const;
  // Cells taken by the longest line the pane has held (a tab reaches to the
  // next multiple of 8 cells, every other character takes one).
  std::size_t LongestLine() const { return longestLine_; }
  // Number of repaints done so far (each paints only the visible lines).
  std::uint64_t PaintCount() const { return paintCount_; }

  // The store position under a point of the viewport (clamped to the text);
  // within a tab's cells, the nearer end of the tab.
  ConsolePosition PositionAt(QPoint viewportPoint) const;
  // The viewport point of the top-left corner of a position's character cell
  // (a tab reaches to the next multiple of 8 cells), rounded to whole pixels.
  QPoint PointOf(ConsolePosition position) const;
  // The width of one character cell, in pixels (fractional: the font's
  // advance).
  qreal CellWidth() const { return cellWidth_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void StoreChanged();
  void UpdateMetrics();
  void UpdateScrollBars();
  void SetTopLine(int index);
  void ScrollToPosition(ConsolePosition position);
  void ScanNewLines();
  int LineOfCharacter(std::int64_t position) const;
  ConsolePosition Clamped(ConsolePosition position) const;
  int IndexOf(std::uint64_t line) const;
  // Whether line index of the store is UTF-8.
  bool Utf8Line(int index) const;
  void SelectUtf8Word(ConsolePosition at, std::string_view line);
  // What every line of one repaint needs.
  struct PaintFrame {
    int columns = 0;
    ConsolePosition selectionStart;
    ConsolePosition selectionEnd;
    ConsoleSearch find;
  };
  // Paints line index of the store in the row at y: the find bar's matches,
  // the selection and the text.
  void PaintLine(QPainter& painter, const PaintFrame& frame, int index, int y) const;
  // The viewport x of a cell (fractional: cells are the font's advance wide).
  qreal CellX(int cell) const;

  MemoryConsoleLines lines_;
  QMenu* contextMenu_ = nullptr;
  ConsoleFindBar* findBar_ = nullptr;

  // Frame pacing: the store's changes only set flushPending_ and arm the timer.
  QTimer frameTimer_;
  QElapsedTimer sinceFlush_;
  bool flushPending_ = false;
  int frameMs_ = 16;

  // What the last flush saw of the store.
  std::uint64_t seenChanges_ = 0;
  std::uint64_t seenScrollRequests_ = 0;
  std::int64_t seenCaret_ = -1;
  std::uint64_t scannedUpTo_ = 0;  // line number from which ScanNewLines looks
  bool wasAtEnd_ = true;

  // View, in store line numbers so that trimming above it does not shift it.
  std::uint64_t topLine_ = 0;
  int leftColumn_ = 0;
  std::size_t longestLine_ = 0;
  bool syncingScrollBars_ = false;

  qreal cellWidth_ = 8;
  int lineHeight_ = 12;
  int ascent_ = 10;

  ConsolePosition anchor_;
  ConsolePosition caret_;
  bool selecting_ = false;

  // Per Latin-1 character, how the font draws it into its cell (a Glyph of
  // the implementation).
  std::array<std::uint8_t, 256> glyphs_{};
  std::uint64_t paintCount_ = 0;
};

}  // namespace kestrova
