// Where the characters of one console line sit: in cells of the pane's
// fixed-width grid, one per character, a tab reaching to the next tab stop.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova {

// A tab reaches to the next multiple of this many cells, as in a terminal.
inline constexpr int kTabStop = 8;

// Where the characters of one line are drawn: one cell each, except that a
// tab reaches to the next multiple of kTabStop cells. Painting, clicks,
// selection and find highlights all go through it, so they agree with each
// other and with what is drawn. Any one thread.
class LineCells {
 public:
  // utf8: the line is UTF-8, each character (a sequence, or a byte that is
  // none) takes one cell at its first byte and the sequence's other bytes
  // none.
  LineCells(std::string_view line, bool utf8);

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
  int ColumnNearest(double cell) const;

 private:
  std::size_t size_;
  std::vector<int> starts_;  // per byte, then the end; empty: cell == column
};

// Cells a whole line takes, without building a LineCells when the line has
// one cell per byte.
int WidthInCells(std::string_view line, bool utf8);

// Characters [from, to) of a line of size bytes that reach into the cells
// [leftCell, endCell).
std::pair<int, int> ColumnsInView(const LineCells& cells, int size, int leftCell, int endCell);

}  // namespace kestrova
