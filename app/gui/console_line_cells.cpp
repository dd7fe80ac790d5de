// The cells of a console line: tabs to the next stop, a UTF-8 sequence in one cell.
#include "app/gui/console_line_cells.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "text/utf8.h"

namespace kestrova {
namespace {

// The cell after a character that starts at cell.
int CellAfter(int cell, char c) { return c == '\t' ? (cell / kTabStop + 1) * kTabStop : cell + 1; }

// A byte with the high bit set is the only kind that can belong to a multi-byte UTF-8 sequence, so
// a line without one needs no per-byte map.
bool HasNonAscii(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
}

}  // namespace

LineCells::LineCells(std::string_view line, bool utf8) : size_(line.size()) {
  const bool tabs = std::memchr(line.data(), '\t', line.size()) != nullptr;
  const bool sequences = utf8 && HasNonAscii(line);
  // With neither tabs nor sequences starts_ stays empty and Of returns the column itself, so plain
  // lines cost no vector.
  if (!tabs && !sequences) return;
  starts_.reserve(line.size() + 1);
  int cell = 0;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t length = sequences ? Utf8CharacterLength(line, at) : 1;
    // Every byte of a character gets the character's first cell: for the UTF-8 line "é\tx" the
    // bytes map to {0, 0, 1, 8} and the end to 9.
    starts_.insert(starts_.end(), length, cell);
    cell = CellAfter(cell, line[at]);
    at += length;
  }
  starts_.push_back(cell);
}

int LineCells::ColumnNearest(double cell) const {
  const int size = static_cast<int>(size_);
  if (starts_.empty()) return std::clamp(static_cast<int>(std::lround(cell)), 0, size);
  for (int column = 0; column < size;) {
    int next = column + 1;
    while (next < size && !Starts(next)) ++next;
    // A point before the middle of the character's cells picks its start: a tab at cell 0 spans
    // cells 0 to 8, so 3.5 gives this column and 4.5 the next.
    if (cell < (starts_[static_cast<std::size_t>(column)] + starts_[static_cast<std::size_t>(next)]) / 2.0) {
      return column;
    }
    column = next;
  }
  return size;
}

int WidthInCells(std::string_view line, bool utf8) {
  if (utf8 && HasNonAscii(line)) return LineCells(line, true).Width();
  if (std::memchr(line.data(), '\t', line.size()) == nullptr) return static_cast<int>(line.size());
  int cell = 0;
  for (const char c : line) cell = CellAfter(cell, c);
  return cell;
}

std::pair<int, int> ColumnsInView(const LineCells& cells, int size, int leftCell, int endCell) {
  // Unmapped, a cell is its column, so the view's cells only need clamping to the line's size.
  if (!cells.Mapped()) return {std::min(leftCell, size), std::min(endCell, size)};
  int from = 0;
  while (from < size && cells.Of(from + 1) <= leftCell) ++from;
  while (!cells.Starts(from)) --from;
  int to = from;
  while (to < size && cells.Of(to) < endCell) ++to;
  return {from, to};
}

}  // namespace kestrova
